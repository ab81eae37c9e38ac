// ShadingSystem: the public face of the runtime. Group construction,
// shader loading, contexts and execution forward to ShadingSystemImpl.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/strutil.h>

#include "shadinglang/runtime/exec.h"
#include "shadinglang/runtime/opcodes.h"
#include "shadinglang/stdlib/color.h"

namespace OSL {

using namespace pvt;

// ---- ShadingSystemImpl ----

ShadingSystemImpl::ShadingSystemImpl(RendererServices* rs, TextureSystem* ts, ErrorHandler* eh)
    : m_renderer(rs ? rs : &m_default_renderer), m_texturesys(ts), m_err(eh)
{
    // The colour system is looked up from the colorspace member at once, so colorsystem matches
    // colorspace from construction onward, even if the "colorspace" attribute is never set.
    set_colorspace(colorspace);
    // A null handler is replaced by the process-wide default, so error(), warning() and message()
    // can always dereference m_err.
    if (!m_err)
        m_err = &ErrorHandler::default_handler();
    // A renderer that already has its own texture system, or the default flag, keeps it. Otherwise
    // it gets the one passed here, or is told to use the shared default, which is created on the
    // first lookup.
    if (!m_renderer->has_texturesys()) {
        if (m_texturesys)
            m_renderer->set_texturesys(m_texturesys);
        else
            m_renderer->use_default_texturesys();
    }
    // The order fixes the bit each name gets in raytype_bit(): camera is bit 0, shadow bit 1, and
    // so on up to displacement at bit 7. The "raytypes" attribute replaces the whole list.
    static const char* kRaytypes[] = {"camera", "shadow", "reflection", "refraction", "diffuse",
                                      "glossy", "subsurface", "displacement"};
    for (const char* r : kRaytypes)
        raytypes.push_back(ustring(r));
    // Lets a whole test suite or tool run in another engine unchanged.
    if (const char* mode = std::getenv("ZOSL_EXEC_MODE"); mode && !parse_exec_mode(mode, exec_mode))
        warning(std::string("ZOSL_EXEC_MODE must be interp, jit or tiered, not \"") + mode + "\"; using " +
                exec_mode_name(exec_mode));
}

ShadingSystemImpl::~ShadingSystemImpl() = default;

void ShadingSystemImpl::set_colorspace(const std::string& name)
{
    colorspace = name;
    colorspace_name = ustring(name);
    colorsystem = zosl::stdlib::colorSystemNamed(name);
}

// Linear search that returns 1 << index. For example, with the default list "reflection" gives 1
// << 2 = 4. An unknown name gives 0, which matches no ray type.
int ShadingSystemImpl::raytype_bit(ustring name) const
{
    for (size_t i = 0; i < raytypes.size(); ++i)
        if (raytypes[i] == name)
            return 1 << i;
    return 0;
}

NativeBackend& ShadingSystemImpl::native_backend()
{
    // std::call_once builds the backend only once, even when several threads ask at the same
    // moment; later calls just return it.
    std::call_once(m_native_once, [this] { m_native = make_native_backend(*this); });
    return *m_native;
}

void ShadingSystemImpl::prepare_native(const ShaderGroupRef& group)
{
    // Only Jit mode compiles when the group is finished. Tiered mode queues the group from
    // note_run instead, after enough runs.
    if (exec_mode == ExecMode::Jit)
        native_backend().compile(*group);
}

void ShadingSystemImpl::note_run(ShadingContext& ctx, ShaderGroup& group)
{
    // A group is queued only when this context's count from count_run() equals kTierUpPoints.
    // exchange(true) lets only the first context to get there enqueue it; every later caller sees
    // true and returns.
    if (ctx.count_run() != kTierUpPoints || group.native_queued.exchange(true))
        return;
    // A group that no shared_ptr owns gives an empty reference and is not queued, although
    // native_queued stays set.
    if (ShaderGroupRef ref = group.weak_from_this().lock())
        native_backend().enqueue(ref);
}

void ShadingSystemImpl::error(const std::string& msg) const { (*m_err)(ErrorHandler::EH_ERROR, msg); }
void ShadingSystemImpl::warning(const std::string& msg) const { (*m_err)(ErrorHandler::EH_WARNING, msg); }
void ShadingSystemImpl::message(const std::string& msg) const { (*m_err)(ErrorHandler::EH_MESSAGE, msg); }

void ShadingSystemImpl::runtime_error(const std::string& msg) const
{
    // Unless "error_repeats" is set to nonzero, each distinct message is reported once per shading
    // system. The "E" prefix keeps an error and a warning with the same text from hiding each
    // other in the shared m_errseen set.
    auto it = extra_int_attribs.find("error_repeats");
    if (it == extra_int_attribs.end() || !it->second) {
        std::lock_guard<std::mutex> lock(m_errmutex);
        if (!m_errseen.insert("E" + msg).second)
            return;
    }
    error(msg);
}

// Same once-only rule as runtime_error, keyed by closure name in a set of its own.
void ShadingSystemImpl::unsupported_closure(ustring name) const
{
    auto it = extra_int_attribs.find("error_repeats");
    if (it == extra_int_attribs.end() || !it->second) {
        std::lock_guard<std::mutex> lock(m_errmutex);
        if (!m_unsupported_closures.insert(name.c_str()).second)
            return;
    }
    error("Closure '" + name.string() + "' is not supported by the current renderer");
}

void ShadingSystemImpl::runtime_warning(const std::string& msg) const
{
    auto it = extra_int_attribs.find("error_repeats");
    if (it == extra_int_attribs.end() || !it->second) {
        std::lock_guard<std::mutex> lock(m_errmutex);
        // The "W" prefix keeps warnings apart from errors of the same text.
        if (!m_errseen.insert("W" + msg).second)
            return;
    }
    warning(msg);
}

bool ShadingSystemImpl::load_memory_shader(string_view name, string_view buffer)
{
    std::string err;
    // The master is parsed before the lock is taken, so a slow parse does not hold up other
    // lookups. Loading a name again replaces the earlier master in the cache.
    ShaderMasterRef m = load_master(name, buffer, err);
    if (!m) {
        error(err);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_masters[ustring(name)] = m;
    return true;
}

bool ShadingSystemImpl::forget_shader(string_view name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Groups already declared keep their own ShaderMasterRef in their LayerDecl, so only later
    // lookups by this name are affected.
    return m_masters.erase(ustring(name)) > 0;
}

ShaderMasterRef ShadingSystemImpl::find_master(ustring name)
{
    {
        // The lock covers only the cache check. The file search and parse below run unlocked, and
        // the master stored last for a name is the one the cache keeps.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_masters.find(name);
        if (it != m_masters.end())
            return it->second;
    }
    std::string file = name.string();
    // For example, "plastic" is searched for as "plastic.oso", while "plastic.oso" is kept as it
    // is.
    if (!OIIO::Strutil::ends_with(file, ".oso"))
        file += ".oso";
    std::vector<std::string> dirs;
    OIIO::Filesystem::searchpath_split(searchpath, dirs);
    std::string path = OIIO::Filesystem::searchpath_find(file, dirs, true);
    if (path.empty()) {
        error("No .oso file could be found for shader \"" + name.string() + "\"");
        return nullptr;
    }
    std::string text;
    if (!OIIO::Filesystem::read_text_file(path, text)) {
        error("Unable to read \"" + path + "\"");
        return nullptr;
    }
    std::string err;
    // The cache key is the requested name, not the path, so the next find_master for this name is
    // answered from the cache.
    ShaderMasterRef m = load_master(name.string(), text, err);
    if (!m) {
        error(err);
        error("Unable to read \"" + path + "\"");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_masters[name] = m;
    return m;
}

const ClosureEntry* ShadingSystemImpl::find_closure(ustring name) const
{
    // Walks the list with acquire loads that pair with the release stores in publish_closure, so
    // an entry found here is fully built. Entries superseded by a later registration of the same
    // name are skipped, so the newest registration wins.
    for (const ClosureEntry* c = m_first_closure.load(std::memory_order_acquire); c;
         c = c->next.load(std::memory_order_acquire))
        if (c->name == name && !c->replaced())
            return c;
    return nullptr;
}

const ClosureEntry* ShadingSystemImpl::find_closure(int id) const
{
    // An id whose entry was registered again under the same name resolves to the newer entry,
    // because the older one is marked replaced.
    for (const ClosureEntry* c = m_first_closure.load(std::memory_order_acquire); c;
         c = c->next.load(std::memory_order_acquire))
        if (c->id == id && !c->replaced())
            return c;
    return nullptr;
}

// A component's parameter block is never smaller than this, however few
// parameters its closure registers.
constexpr int kMinClosureBlock = 16;

// The byte ranges of [0, blocksize) outside every positional parameter's
// field, in order.
static std::vector<std::pair<int, int>> ranges_outside_positionals(const std::vector<ClosureParam>& params,
                                                                   int blocksize)
{
    // Keyword parameters (p.key set) take no positional field. A field_size of zero falls back to
    // the size of the parameter's type.
    std::vector<std::pair<int, int>> fields;
    for (const ClosureParam& p : params)
        if (!p.key)
            fields.emplace_back(p.offset, p.offset + (p.field_size ? p.field_size : int(p.type.size())));
    // Sorting by start lets one sweep merge fields that overlap or touch.
    std::sort(fields.begin(), fields.end());
    std::vector<std::pair<int, int>> out;
    int covered = 0;
    // For example, fields [0,12) and [16,20) in a 24-byte block: covered goes to 12, the gap
    // [12,16) is emitted, covered becomes 20, and the tail [20,24) is added after the loop.
    for (const auto& [begin, end] : fields) {
        // Clamping to blocksize keeps a field that starts past the block from producing a gap
        // beyond its end.
        if (begin > covered)
            out.emplace_back(covered, std::min(begin, blocksize));
        covered = std::max(covered, end);
    }
    if (covered < blocksize)
        out.emplace_back(covered, blocksize);
    return out;
}

void ShadingSystemImpl::register_closure(string_view name, int id, const ClosureParam* params,
                                         PrepareClosureFunc prepare, SetupClosureFunc setup,
                                         CompareClosureFunc compare)
{
    auto owned = std::make_unique<ClosureEntry>();
    ClosureEntry& ce = *owned;
    ce.name = ustring(name);
    ce.id = id;
    ce.prepare = prepare;
    ce.setup = setup;
    ce.compare = compare;
    // A null params registers a closure with no parameters. Otherwise the array is read up to its
    // end marker, which must be present.
    for (int i = 0; params; ++i) {
        const ClosureParam& p = params[i];
        if (p.type == TypeDesc()) {  // end marker: offset holds the block size
            ce.datasize = p.offset;
            break;
        }
        ce.params.push_back(p);
        ce.keys.push_back(p.key ? ustring(p.key) : ustring());
        if (!p.key)
            ++ce.nformal;
        // datasize grows to the furthest field end. For example, fields at offset 0 (12 bytes) and
        // 12 (4 bytes) give 16. An end marker then overwrites that with its own offset.
        ce.datasize = std::max(ce.datasize, p.offset + p.field_size);
        // A keyword parameter with a nonzero field stores its value in the block, and
        // stored_keywords records that at least one such parameter exists.
        if (p.key && p.field_size > 0)
            ce.stored_keywords = true;
    }
    // For example, a closure whose fields end at 8 bytes still gets a 16-byte block.
    ce.blocksize = std::max(ce.datasize, kMinClosureBlock);
    // Computed once at registration, uncovered lists the byte ranges of the block that no
    // positional parameter occupies.
    ce.uncovered = ranges_outside_positionals(ce.params, ce.blocksize);
    publish_closure(std::move(owned));
}

// Appends a finished entry to the readers' list (the release stores make
// its contents visible to whoever finds it), then points the entry it
// replaces, if any, at it.
void ShadingSystemImpl::publish_closure(std::unique_ptr<ClosureEntry> entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Registrations are serialised by m_mutex, so each one finds the latest published entry of its
    // name, and replacements form a single chain.
    ClosureEntry* previous = const_cast<ClosureEntry*>(find_closure(entry->name));
    ClosureEntry* published = entry.get();
    // Replaced entries stay owned by m_closure_store and linked in the list, so a reader holding a
    // pointer to one still points at a live entry.
    m_closure_store.push_back(std::move(entry));
    if (m_last_closure)
        m_last_closure->next.store(published, std::memory_order_release);
    else
        m_first_closure.store(published, std::memory_order_release);
    m_last_closure = published;
    // The old entry is marked replaced only after the new one is linked, so a reader that skips it
    // can find its successor further along the list.
    if (previous)
        previous->replaced_by.store(published, std::memory_order_release);
}

std::string ShadingSystemImpl::stats() const
{
    std::ostringstream s;
    s << "Shading system statistics\n";
    s << "  Loaded shaders: " << m_masters.size() << "\n";
    // executions counts only contexts that have already been released; see release_context.
    s << "  Executions: " << executions.load() << "\n";
    s << "  Execution mode: " << exec_mode_name(exec_mode) << "\n";
    // Native backend statistics appear only after the backend has been created by a Jit compile or
    // a tier-up.
    if (m_native)
        s << m_native->stats();
    return s.str();
}

// ---- ShadingSystem ----

ShadingSystem::ShadingSystem(RendererServices* r, TextureSystem* t, ErrorHandler* e)
    : m_impl(std::make_unique<ShadingSystemImpl>(r, t, e))
{
}

ShadingSystem::~ShadingSystem() = default;

ShadingSystem* ShadingSystem::create(RendererServices* r, TextureSystem* t, ErrorHandler* e)
{
    return new ShadingSystem(r, t, e);
}

void ShadingSystem::destroy(ShadingSystem* ss) { delete ss; }

RendererServices* ShadingSystem::renderer() const { return m_impl->renderer(); }
TextureSystem* ShadingSystem::texturesys() const { return m_impl->texturesys(); }

// Floats are truncated toward zero: 2.9f sets an option to 2, and 0.5f gives 0, which turns a
// boolean option off.
static bool get_int(TypeDesc type, const void* val, int& out)
{
    if (type == TypeInt) { out = *static_cast<const int*>(val); return true; }
    if (type == TypeFloat) { out = int(*static_cast<const float*>(val)); return true; }
    return false;
}

bool ShadingSystem::attribute(string_view name, TypeDesc type, const void* val)
{
    ShadingSystemImpl& s = *m_impl;
    int i = 0;
    // String options arrive as a pointer to a C string, so val is read as const char* const*.
    if (name == "searchpath:shader" && type == TypeString) {
        s.searchpath = *static_cast<const char* const*>(val);
        return true;
    }
    if (name == "commonspace" && type == TypeString) {
        s.commonspace = *static_cast<const char* const*>(val);
        return true;
    }
    if (name == "colorspace" && type == TypeString) {
        s.set_colorspace(*static_cast<const char* const*>(val));
        return true;
    }
    // An unrecognised or null mode name makes the call return false.
    if (name == "exec_mode" && type == TypeString) {
        const char* mode = *static_cast<const char* const*>(val);
        return mode && parse_exec_mode(mode, s.exec_mode);
    }
    // Replaces the whole list, so bits from raytype_bit() follow the new order. An arraylen of 0
    // is read as one string.
    if (name == "raytypes" && type.basetype == TypeDesc::STRING) {
        s.raytypes.clear();
        for (int k = 0; k < std::max(1, type.arraylen); ++k)
            s.raytypes.push_back(ustring(static_cast<const char* const*>(val)[k]));
        return true;
    }
    // Every remaining option takes an int or a float; any other type is refused before a name is
    // checked.
    if (!get_int(type, val, i))
        return false;
    if (name == "lockgeom") { s.lockgeom_default = i != 0; return true; }
    if (name == "opt_elide_unconnected_outputs") { s.opt_elide_unconnected_outputs = i != 0; return true; }
    if (name == "llvm_optimize") { s.llvm_optimize = i; return true; }
    if (name == "optimize") { s.optimize = i; return true; }
    if (name == "range_checking") { s.range_checking = i != 0; return true; }
    if (name == "debug_uninit") { s.debug_uninit = i != 0; return true; }
    if (name == "debugnan") { s.debugnan = i != 0; return true; }
    // Stored both in a flag and among extra_int_attribs, so getattribute can report it back.
    if (name == "llvm_debug_layers") {
        s.debug_layers = i != 0;
        s.extra_int_attribs[std::string(name)] = i;
        return true;
    }
    if (name == "debug_native_fail") { s.debug_native_fail.store(i != 0); return true; }
    if (name == "debug_native_kernels_fail") { s.debug_native_kernels_fail.store(i != 0); return true; }
    if (name == "lazylayers") { s.lazylayers = i != 0; return true; }
    if (name == "allow_shader_replacement") { s.allow_shader_replacement = i != 0; return true; }
    if (name == "max_warnings_per_thread") { s.max_warnings_per_thread = i; return true; }
    // Options that tune other back ends or diagnostics are accepted and kept.
    static const char* kKnown[] = {"opt_constant_fold", "opt_coalesce_temps", "opt_peephole",
                                   "opt_elide_useless_ops", "opt_mix", "opt_merge_instances",
                                   "opt_fold_getattribute", "opt_middleman", "opt_texture_handle",
                                   "opt_seed_bblock_aliases", "opt_groupdata", "opt_passes",
                                   "opt_batched_analysis", "lazyglobals", "lazyunconnected",
                                   "lazy_userdata", "userdata_isconnected", "llvm_debug",
                                   "llvm_debug_layers", "llvm_debug_ops", "compile_report",
                                   "countlayerexecs", "profile", "statistics:level",
                                   "greedyjit", "dump_forced_llvm_bool_symbols", "strict_messages",
                                   "error_repeats", "connection_error", "buffer_printf",
                                   "no_noise", "no_pointcloud", "force_derivs", "exec_repeat",
                                   "opt_elide_unconnected_outputs", "opt_warnings", "lazyerror",
                                   "opt_merge_instances_with_userdata"};
    // Listed names are stored only in extra_int_attribs; anything else is refused with false.
    // "error_repeats" among them is read back by runtime_error, runtime_warning and
    // unsupported_closure.
    for (const char* k : kKnown)
        if (name == k) {
            s.extra_int_attribs[std::string(name)] = i;
            return true;
        }
    return false;
}

bool ShadingSystem::attribute(string_view name, const char* val)
{
    // The address of the local pointer is passed, which gives the const char* const* that the
    // string branch reads.
    return attribute(name, TypeString, &val);
}

bool ShadingSystem::getattribute(string_view name, TypeDesc type, void* val)
{
    ShadingSystemImpl& s = *m_impl;
    if (type == TypeString && name == "exec_mode") {
        *static_cast<const char**>(val) = ustring(exec_mode_name(s.exec_mode)).c_str();
        return true;
    }
    if (type == TypeInt) {
        int* out = static_cast<int*>(val);
        if (name == "lockgeom") { *out = s.lockgeom_default; return true; }
        if (name == "opt_elide_unconnected_outputs") { *out = s.opt_elide_unconnected_outputs; return true; }
        if (name == "llvm_optimize") { *out = s.llvm_optimize; return true; }
        if (name == "optimize") { *out = s.optimize; return true; }
        // Numeric options without one of the four fields above are answered from
        // extra_int_attribs; options kept only in other fields cannot be read back here.
        auto it = s.extra_int_attribs.find(std::string(name));
        if (it != s.extra_int_attribs.end()) { *out = it->second; return true; }
    }
    return false;
}

bool ShadingSystem::attribute(ShaderGroup* group, string_view name, TypeDesc type, const void* val)
{
    // Both group attributes are string lists, and an arraylen of 0 counts as one string; any other
    // value type is refused.
    if (!group || type.basetype != TypeDesc::STRING)
        return false;
    int n = std::max(1, type.arraylen);
    std::vector<ustring> list;
    for (int k = 0; k < n; ++k)
        list.push_back(ustring(static_cast<const char* const*>(val)[k]));
    // The list is replaced, not appended to.
    if (name == "renderer_outputs") {
        group->renderer_outputs = list;
        return true;
    }
    if (name == "entry_layers") {
        group->entry_layers = list;
        return true;
    }
    return false;
}

bool ShadingSystem::getattribute(ShaderGroup* group, string_view name, TypeDesc type, void* val)
{
    if (!group || !val)
        return false;
    auto put_strings = [&](const std::vector<ustring>& list) {
        // Fails when val has fewer slots than there are strings to write, for example three layer
        // names into a string[2]. A non-array string type has room for one.
        if (type.basetype != TypeDesc::STRING || type.numelements() < list.size())
            return false;
        for (size_t k = 0; k < list.size(); ++k)
            static_cast<const char**>(val)[k] = list[k].c_str();
        return true;
    };
    auto put_int = [&](int v) {
        if (type != TypeInt)
            return false;
        *static_cast<int*>(val) = v;
        return true;
    };
    std::vector<ustring> names;
    for (const LayerDecl& ld : group->layers)
        names.push_back(ld.layername);
    if (name == "groupname")
        return put_strings({group->name});
    if (name == "num_layers")
        return put_int(int(group->layers.size()));
    if (name == "layer_names")
        return put_strings(names);
    if (name == "num_entry_layers")
        return put_int(int(group->entry_layers.size()));
    if (name == "entry_layers")
        return put_strings(group->entry_layers);
    // The serialised group is interned, so its c_str() outlives this call.
    if (name == "pickle")
        return put_strings({ustring(m_impl->serialize_group(*group))});
    if (name == "num_globals_needed")
        return put_int(int(group->globals_needed.size()));
    if (name == "globals_needed")
        return put_strings(group->globals_needed);
    // groupdata_size is reported only once the group is complete.
    if (name == "groupdata_size")
        return group->complete && put_int(group->groupdata_size);
    // Answers 1 if native code has been published for the group and 0 otherwise.
    if (name == "native")
        return put_int(group->native.load(std::memory_order_acquire) != nullptr);
    if (name == "native_compile_seconds" && type == TypeFloat) {
        // While no native code exists, this writes 0 and returns false.
        const NativeCode* code = group->native.load(std::memory_order_acquire);
        *static_cast<float*>(val) = code ? float(code->stats.compile_seconds) : 0.0f;
        return code != nullptr;
    }
    return false;
}

bool ShadingSystem::layer_parameters(ShaderGroup* group, int layer, std::vector<std::string>& decls) const
{
    decls.clear();
    // An out-of-range layer returns false with decls already emptied.
    if (!group || layer < 0 || layer >= int(group->layers.size()))
        return false;
    for (const Symbol& s : group->layers[layer].master->symbols) {
        // Only parameters that are not fields of another symbol are listed.
        if (!s.is_param() || s.fieldof >= 0)
            continue;
        // For example "output color Cout" or "float Kd".
        decls.push_back(std::string(s.symtype == SymType::OutputParam ? "output " : "") + s.type.str() + " "
                        + s.name.string());
    }
    return true;
}

ShaderGroupRef ShadingSystem::ShaderGroupBegin(string_view groupname)
{
    ShadingSystemImpl& s = *m_impl;
    // Beginning a new group drops any unfinished one and its pending parameters; the caller keeps
    // a reference through the returned pointer.
    s.curgroup = std::make_shared<ShaderGroup>();
    ++s.group_counter;
    // An empty name gets one from the counter, so the third group begun becomes "unnamed_group_3".
    s.curgroup->name = groupname.empty() ? ustring("unnamed_group_" + std::to_string(s.group_counter))
                                         : ustring(groupname);
    s.pending_params.clear();
    return s.curgroup;
}

bool ShadingSystem::ShaderGroupEnd()
{
    ShadingSystemImpl& s = *m_impl;
    if (!s.curgroup) {
        s.error("ShaderGroupEnd() was called without ShaderGroupBegin()");
        return false;
    }
    ShaderGroup& group = *s.curgroup;
    // Native code from an earlier build is dropped, tier-up queuing is re-armed and the generation
    // is bumped before the rebuild, so code compiled for the old layout is not picked up by
    // make_exec.
    group.native.store(nullptr, std::memory_order_release);
    group.native_code.reset();
    group.native_queued.store(false);
    group.generation.fetch_add(1);
    bool ok = s.end_group(group);
    s.pending_params.clear();
    // Only a group that built completely is passed on, and prepare_native compiles it only in Jit
    // mode.
    if (group.complete && group.exec)
        s.prepare_native(s.curgroup);
    return ok;
}

namespace {

// Whether an instance value of type `have` may be bound to a parameter of type
// `want`, converting as an assignment would: int to float, one number to every
// component of a triple (or the diagonal of a matrix), and a list of numbers
// to the components of a triple or matrix. Nothing else: the bits of a string
// or a float read as another type are garbage.
bool value_converts(TypeDesc have, const oso::Type& want)
{
    // Closures and structs can never be set from instance values.
    if (want.closure || want.isStructBased())
        return false;
    const TypeDesc w = want.simple;
    // Strings bind only to strings; for example, a string value for a float parameter is refused.
    if (w.basetype == TypeDesc::STRING || have.basetype == TypeDesc::STRING)
        return w.basetype == have.basetype;
    if (have.basetype != TypeDesc::INT && have.basetype != TypeDesc::FLOAT)
        return false;
    // A float value cannot fill an int parameter, but an int value may fill a float one.
    if (w.basetype == TypeDesc::INT && have.basetype != TypeDesc::INT)
        return false;
    if (w.arraylen != 0)
        return true;  // arrays take as many elements as are given
    // One value fills every component, and a full set fills them one by one. For example, 1 or 3
    // floats fit a color, but 2 fit nothing; a matrix takes 1 or 16.
    const size_t values = have.numelements() * have.aggregate;
    return values == 1 || values == size_t(w.aggregate);
}

// A float or a triple (not a matrix), or an array of them: these connect to
// one another.
bool float_based(const oso::Type& t)
{
    // Matrices, ints and strings are not float-based, so a float[4] connects to a color but a
    // matrix does not connect to a float.
    const oso::Type e = t.element();
    return e.isFloat() || e.isTriple();
}

}  // namespace

bool ShadingSystem::Parameter(string_view name, TypeDesc type, const void* val, bool lockgeom)
{
    // lockgeom false maps to the dynamic hint, which the other overload turns back into
    // iv.lockgeom = false.
    return Parameter(name, type, val, lockgeom ? ParamHints::none : ParamHints::dynamic);
}

bool ShadingSystem::Parameter(string_view name, TypeDesc type, const void* val, ParamHints hints)
{
    ShadingSystemImpl& s = *m_impl;
    InstanceValue iv;
    iv.name = ustring(name);
    iv.type = type;
    iv.lockgeom = !has_hint(hints, ParamHints::dynamic);
    iv.interactive = has_hint(hints, ParamHints::interactive);
    // The raw bytes are copied first and the string case overwrites them below. A null val leaves
    // a zero-filled value of the declared size.
    size_t n = type.size();
    iv.data.resize(n);
    if (val && n)
        std::memcpy(iv.data.data(), val, n);
    // Strings may come as ustrings or plain C strings (same size); intern
    // them so either works.
    if (type.basetype == TypeDesc::STRING && val) {
        // Each char* is replaced by an interned ustring of the same size, and a null entry becomes
        // the empty string.
        auto* chars = static_cast<const char* const*>(val);
        for (size_t k = 0; k < type.numelements(); ++k) {
            ustring u(chars[k] ? chars[k] : "");
            std::memcpy(iv.data.data() + k * sizeof(ustring), &u, sizeof(ustring));
        }
    }
    // Setting a name again before Shader() replaces the earlier value instead of adding a second
    // one.
    for (InstanceValue& v : s.pending_params)
        if (v.name == iv.name) {
            v = std::move(iv);
            return true;
        }
    s.pending_params.push_back(std::move(iv));
    return true;
}

bool ShadingSystem::Shader(string_view usage, string_view shadername, string_view layername)
{
    ShadingSystemImpl& s = *m_impl;
    if (!s.curgroup) {
        s.error("Shader() was called without ShaderGroupBegin()");
        return false;
    }
    ShaderMasterRef m = s.find_master(ustring(shadername));
    if (!m) {
        s.error("Could not find shader \"" + std::string(shadername) + "\"\n        group: "
                + s.curgroup->name.string());
        // A shader that cannot be found also discards the parameters given for it, so they do not
        // carry over to the next layer.
        s.pending_params.clear();
        return false;
    }
    LayerDecl ld;
    ld.master = m;
    ld.usage = ustring(usage);
    int index = int(s.curgroup->layers.size());
    // Unnamed layers get the shader name and their position: the third layer, using "noise",
    // becomes "noise_2".
    ld.layername = layername.empty() ? ustring(std::string(shadername) + "_" + std::to_string(index))
                                     : ustring(layername);
    // Values for parameters the shader does not have are dropped with a warning;
    // values of a type the parameter cannot take are refused.
    bool ok = true;
    // A refused value does not keep the layer out of the group; the call returns false, but later
    // values still bind.
    for (InstanceValue& iv : s.pending_params) {
        int si = m->find_symbol(iv.name);
        if (si < 0 || !m->symbols[si].is_param()) {
            s.warning("attempting to set nonexistent parameter: " + std::string(shadername) + "."
                      + iv.name.string());
            continue;
        }
        const oso::Type& want = m->symbols[si].type;
        if (!value_converts(iv.type, want)) {
            s.error("parameter \"" + iv.name.string() + "\" of shader \"" + std::string(shadername) + "\" is "
                    + want.str() + "; a " + type_name(iv.type) + " value cannot be converted to it");
            ok = false;
            continue;
        }
        ld.values.push_back(std::move(iv));
    }
    // Pending parameters belong to this layer only and are cleared whatever the outcome.
    s.pending_params.clear();
    s.curgroup->layers.push_back(std::move(ld));
    return ok;
}

bool ShadingSystem::ConnectShaders(string_view srclayer, string_view srcparam,
                                   string_view dstlayer, string_view dstparam)
{
    ShadingSystemImpl& s = *m_impl;
    // Without ShaderGroupBegin this returns false and reports nothing, unlike Shader().
    if (!s.curgroup)
        return false;
    ShaderGroup& g = *s.curgroup;
    auto fail = [&](const std::string& msg) {
        s.error("ConnectShaders: " + msg + "\n        group: " + g.name.string());
        return false;
    };
    int sl = g.find_layer(ustring(srclayer));
    if (sl < 0)
        return fail("source layer \"" + std::string(srclayer) + "\" not found");
    int dl = g.find_layer(ustring(dstlayer));
    if (dl < 0)
        return fail("destination layer \"" + std::string(dstlayer) + "\" not found");
    // Connections run only forward in declaration order: layer 2 may feed layer 3 but not layer 1,
    // and no layer feeds itself.
    if (dl <= sl)
        return fail("destination layer \"" + std::string(dstlayer) + "\" is not after the source layer \""
                    + std::string(srclayer) + "\"");
    // Strips a component index, so "Cout[1]" is looked up as "Cout"; the full text, index
    // included, is what the declaration stores.
    auto base = [](string_view p) {
        std::string n(p);
        size_t b = n.find('[');
        return b == std::string::npos ? n : n.substr(0, b);
    };
    const ShaderMaster& sm = *g.layers[sl].master;
    const ShaderMaster& dm = *g.layers[dl].master;
    int ss = sm.find_symbol(ustring(base(srcparam)));
    if (ss < 0 || !sm.symbols[ss].is_param())
        return fail("could not find parameter \"" + std::string(srcparam) + "\" in layer \""
                    + std::string(srclayer) + "\"");
    int ds = dm.find_symbol(ustring(base(dstparam)));
    if (ds < 0 || !dm.symbols[ds].is_param())
        return fail("could not find parameter \"" + std::string(dstparam) + "\" in layer \""
                    + std::string(dstlayer) + "\"");
    if (!dm.symbols[ds].allowconnect)
        return fail("cannot connect to " + std::string(dstlayer) + "." + std::string(dstparam)
                    + " because it has metadata allowconnect=0");
    const oso::Type &st = sm.symbols[ss].type, &dt = dm.symbols[ds].type;
    bool scomp = srcparam.find('[') != string_view::npos, dcomp = dstparam.find('[') != string_view::npos;
    // With an index on either side, base types are not compared here. Closures connect only to
    // closures, and structs only to structs. For example, an int output feeds a color input and a
    // float feeds a vector, but a string feeds only a string.
    bool compatible = (st.isStructBased() && dt.isStructBased()) || (st.closure && dt.closure)
                      || (!st.closure && !dt.closure && !st.isStructBased() && !dt.isStructBased()
                          && (scomp || dcomp || st.simple.basetype == dt.simple.basetype
                              || (float_based(st) && float_based(dt))
                              // an int output widens to a float-based input as it flows
                              || (st.simple.basetype == TypeDesc::INT && float_based(dt))));
    if (!compatible)
        return fail("cannot connect " + std::string(srclayer) + "." + std::string(srcparam) + " ("
                    + st.str() + ") to " + std::string(dstlayer) + "." + std::string(dstparam)
                    + " (" + dt.str() + ")");
    // Only layer indices and the parameter names as given are recorded here.
    ConnectionDecl cd;
    cd.srclayer = sl;
    cd.dstlayer = dl;
    cd.srcparam = ustring(srcparam);
    cd.dstparam = ustring(dstparam);
    g.connections.push_back(cd);
    return true;
}

ShaderGroupRef ShadingSystem::state() { return m_impl->curgroup; }

bool ShadingSystem::ReParameter(ShaderGroup& group, string_view layername, string_view paramname,
                                TypeDesc type, const void* val)
{
    ShadingSystemImpl& s = *m_impl;
    int l = group.find_layer(ustring(layername));
    // ReParameter needs a group that has been built, because the value's heap offset comes from
    // its ExecGroup.
    if (l < 0 || !group.exec || !val) {
        s.error("ReParameter: layer \"" + std::string(layername) + "\" not found in group " + group.name.string());
        return false;
    }
    LayerDecl& ld = group.layers[l];
    InstanceValue* iv = nullptr;
    for (InstanceValue& v : ld.values)
        if (v.name == paramname)
            iv = &v;
    // Only values given with the interactive hint can change after the group is built.
    if (!iv || !iv->interactive) {
        s.error("ReParameter: " + std::string(layername) + "." + std::string(paramname)
                + " was not given as an interactive parameter");
        return false;
    }
    // The value was bound in Shader() only after this same lookup succeeded on this master.
    const Operand& o = group.exec->layers[l].syms[ld.master->find_symbol(iv->name)];
    TypeDesc want = o.type.simple;
    // The new type must match exactly; unlike Parameter, there is no int-to-float conversion or
    // single-value broadcast.
    if (type.basetype != want.basetype || type.aggregate != want.aggregate
        || type.numelements() != want.numelements()) {
        s.error("ReParameter: " + std::string(layername) + "." + std::string(paramname) + " is "
                + o.type.str() + ", not " + type_name(type));
        return false;
    }
    // The layer's stored InstanceValue is updated as well as the heap template, and each copy is
    // bounded by the smaller size. String entries are then interned again, as in Parameter.
    std::memcpy(iv->data.data(), val, std::min(iv->data.size(), type.size()));
    if (type.basetype == TypeDesc::STRING)
        for (size_t k = 0; k < type.numelements(); ++k) {
            ustring u(static_cast<const char* const*>(val)[k]);
            std::memcpy(iv->data.data() + k * sizeof(ustring), &u, sizeof(ustring));
        }
    // Layers start from the template, so the next execution takes the value.
    std::memcpy(group.exec->heap_template.data() + o.off, iv->data.data(), std::min(iv->data.size(), want.size()));
    return true;
}

bool ShadingSystem::LoadMemoryCompiledShader(string_view name, string_view buffer)
{
    return m_impl->load_memory_shader(name, buffer);
}

bool ShadingSystem::forget_shader(string_view name) { return m_impl->forget_shader(name); }

PerThreadInfo* ShadingSystem::create_thread_info() { return new PerThreadInfo; }
void ShadingSystem::destroy_thread_info(PerThreadInfo* ti) { delete ti; }
// Each context is allocated here and owned by the caller until release_context.
ShadingContext* ShadingSystem::get_context(PerThreadInfo* ti) { return new ShadingContext(*m_impl, ti); }
void ShadingSystem::release_context(ShadingContext* ctx)
{
    // The context's execution count is added to the system total only now, which is why stats()
    // leaves out live contexts.
    if (ctx)
        m_impl->executions.fetch_add(ctx->executions(), std::memory_order_relaxed);
    delete ctx;
}

void ShadingSystem::register_closure(string_view name, int id, const ClosureParam* params,
                                     PrepareClosureFunc prepare, SetupClosureFunc setup,
                                     CompareClosureFunc compare)
{
    m_impl->register_closure(name, id, params, prepare, setup, compare);
}

bool ShadingSystem::query_closure(const char** name, int* id, const ClosureParam** params)
{
    const ClosureEntry* ce = nullptr;
    // A non-empty name takes precedence, and the id is used only when no name is given. Whichever
    // pointers are given are then filled from the entry found.
    if (name && *name)
        ce = m_impl->find_closure(ustring(*name));
    else if (id)
        ce = m_impl->find_closure(*id);
    if (!ce)
        return false;
    if (name)
        *name = ce->name.c_str();
    if (id)
        *id = ce->id;
    // params points into the entry's own copy, which ends without the end marker passed at
    // registration.
    if (params)
        *params = ce->params.data();
    return true;
}

std::string ShadingSystem::getstats(int) const { return m_impl->stats(); }

int ShadingSystem::raytype_bit(ustring name) const { return m_impl->raytype_bit(name); }

const void* ShadingSystem::get_symbol(ShadingContext& ctx, ustring name, TypeDesc& type) const
{
    // An empty layer name makes the search cover every layer, from last to first.
    return get_symbol(ctx, ustring(), name, type);
}

namespace {

// Where a symbol lives in a group's per-point state, searching from the last
// layer back; "layer.symbol" names a layer too.
ShadingSystem::SymbolLocation locate_symbol(const ShaderGroup& g, ustring layer, ustring name)
{
    // Nothing can be located before the group is built; an empty SymbolLocation tests false.
    if (!g.exec)
        return {};
    if (layer.empty()) {
        const std::string& n = name.string();
        size_t dot = n.find('.');
        // The prefix is split off only if it names a layer, so "base.Cout" looks for Cout in layer
        // base, while any other dotted name is searched as a whole.
        if (dot != std::string::npos && g.find_layer(ustring(n.substr(0, dot))) >= 0) {
            layer = ustring(n.substr(0, dot));
            name = ustring(n.substr(dot + 1));
        }
    }
    const ExecGroup& eg = *g.exec;
    // Because the search starts at the last layer, a name present in several layers resolves to
    // the latest one.
    for (int l = int(eg.layers.size()) - 1; l >= 0; --l) {
        const LayerProgram& lp = eg.layers[l];
        if (!layer.empty() && lp.name != layer)
            continue;
        int s = lp.master->find_symbol(name);
        if (s < 0)
            continue;
        const Operand& o = lp.syms[s];
        // Structs have no single storage to point at, so they are not reported.
        if (o.kind == Kind::Struct)
            return {};
        // Closures are reported as pointers, since the heap holds a ClosureColor pointer at that
        // offset.
        return {.group = &g,
                .offset = size_t(o.off),
                .type = o.kind == Kind::Closure ? TypeDesc(TypeDesc::PTR) : o.type.simple};
    }
    return {};
}

}  // namespace

const void* ShadingSystem::get_symbol(ShadingContext& ctx, ustring layer, ustring name,
                                      TypeDesc& type) const
{
    const ShaderGroup* g = ctx.group();
    if (!g)
        return nullptr;
    const SymbolLocation found = locate_symbol(*g, layer, name);
    if (!found)
        return nullptr;
    type = found.type;
    // The address points into this context's heap and stays valid only until the context is
    // resized for another group.
    return ctx.heap() + found.offset;
}

ShadingSystem::SymbolLocation ShadingSystem::find_symbol(const ShaderGroup& group, ustring name) const
{
    return locate_symbol(group, ustring(), name);
}

const void* ShadingSystem::symbol_address(ShadingContext& ctx, const SymbolLocation& symbol)
{
    // A location found for another group gives nullptr instead of an address in the wrong layout.
    return symbol && ctx.group() == symbol.group ? ctx.heap() + symbol.offset : nullptr;
}

// ---- execution ----

// Per point: only a group change (or a rebuilt, larger one) resizes.
void ShadingContext::prepare(const ShaderGroup& group)
{
    // Reset from the template only when the group changes or has grown; otherwise the heap keeps
    // earlier values, and each layer restores its own resets ranges as it runs.
    if (m_group != &group || m_heap.size() < group.exec->heapsize)
        resize_for(group);
}

void ShadingContext::resize_for(const ShaderGroup& group)
{
    const ExecGroup& eg = *group.exec;
    // The buffer is zero-filled, then the template is copied in. m_runs restarts so that tier-up
    // counting is per group.
    m_heap.assign(eg.heapsize, 0);
    std::memcpy(m_heap.data(), eg.heap_template.data(), eg.heapsize);
    m_layerstate.assign(eg.layers.size(), 0);
    m_conndone.assign(eg.conns.size(), 0);
    m_group = &group;
    m_runs = 0;
}

namespace {

Exec make_exec(ShadingSystemImpl& ss, ShadingContext* ctx, const ShaderGroup& group, ShaderGlobals& sg)
{
    Exec e;
    e.heap = ctx->heap();
    e.ctx = ctx;
    e.sg = &sg;
    e.grp = group.exec.get();
    e.group = &group;
    e.ss = &ss;
    // Checks that watch every instruction run on the interpreter.
    if (ss.exec_mode != ExecMode::Interp && !ss.debugnan && !ss.debug_uninit)
        e.native = group.native.load(std::memory_order_acquire);
    return e;
}

// Calls f on each global slot the group's code may see: with native code,
// the ones its layers declare; on the interpreter, all of them.
template<class F> void for_each_global(const Exec& e, F&& f)
{
    if (e.native)
        for (int i : e.native->globals)
            f(e.grp->globals[size_t(i)]);
    else
        for (const ExecGroup::GlobalSlot& gs : e.grp->globals)
            f(gs);
}

float sg_float(const ShaderGlobals& sg, int offset, int c)
{
    float f = 0.0f;
    // A negative offset means the renderer gives no value, so the component reads as zero.
    // Components are 4 bytes apart, so dPdx's y is read at offset + 4.
    if (offset >= 0)
        std::memcpy(&f, reinterpret_cast<const char*>(&sg) + offset + 4 * c, sizeof(f));
    return f;
}

// Globals in, with their derivatives.
void load_globals(Exec& e, const ShaderGlobals& sg)
{
    for_each_global(e, [&](const ExecGroup::GlobalSlot& gs) {
        const Operand& o = gs.op;
        if (o.kind == Kind::Closure) {
            // Closure globals copy only the pointer, with no derivatives.
            std::memcpy(e.heap + o.off, reinterpret_cast<const char*>(&sg) + gs.value, sizeof(ClosureColor*));
            return;
        }
        for (int c = 0; c < o.ncomp; ++c)
            setdf(e, o, c, DF(sg_float(sg, gs.value, c), sg_float(sg, gs.dx, c), sg_float(sg, gs.dy, c)));
    });
}

// Globals the shaders may have written.
void store_globals(Exec& e, ShaderGlobals& sg)
{
    for_each_global(e, [&](const ExecGroup::GlobalSlot& gs) {
        if (gs.stored)
            std::memcpy(reinterpret_cast<char*>(&sg) + gs.value, e.heap + gs.op.off, gs.op.value_bytes());
    });
}

}  // namespace

namespace {

// Everything a shading point starts with but the globals.
bool start_point(ShadingSystemImpl& impl, ShadingContext& ctx, ShaderGroup& group, ShaderGlobals& sg, bool run)
{
    // An incomplete or unbuilt group is refused before the context is touched.
    if (!group.complete || !group.exec)
        return false;
    ctx.prepare(group);
    // With run false, the context is only sized for the group; nothing is reset or counted.
    if (!run)
        return true;
    ctx.count_execution();
    sg.context = &ctx;
    sg.renderer = impl.renderer();
    ctx.set_globals(&sg);
    // Per-point state is cleared so that allocations, messages, layer run flags and finished
    // connection copies from the previous point do not carry into this one.
    ctx.arena().reset();
    ctx.messages().clear();
    std::fill(ctx.layer_state().begin(), ctx.layer_state().end(), 0);
    std::fill(ctx.conn_done().begin(), ctx.conn_done().end(), 0);
    // The relaxed load only lets a group that is already compiled skip the run count.
    if (impl.exec_mode == ExecMode::Tiered && !group.native.load(std::memory_order_relaxed))
        impl.note_run(ctx, group);
    return true;
}

}  // namespace

bool ShadingSystem::execute_init(ShadingContext& ctx, ShaderGroup& group, ShaderGlobals& sg, bool run)
{
    if (!start_point(*m_impl, ctx, group, sg, run))
        return false;
    // Globals are loaded, but no layer runs. The caller then runs layers with execute_layer and
    // finishes with execute_cleanup, which writes the globals back.
    if (run) {
        Exec e = make_exec(*m_impl, &ctx, group, sg);
        load_globals(e, sg);
    }
    return true;
}

bool ShadingSystem::execute_layer(ShadingContext& ctx, ShaderGlobals& sg, int layer)
{
    const ShaderGroup* group = ctx.group();
    // Layers marked unused cannot be run directly.
    if (!group || !group->exec || layer < 0 || layer >= int(group->exec->layers.size())
        || !group->exec->layers[layer].used)
        return false;
    Exec e = make_exec(*m_impl, &ctx, *group, sg);
    run_layer(e, layer);
    return true;
}

bool ShadingSystem::execute_cleanup(ShadingContext& ctx)
{
    const ShaderGroup* group = ctx.group();
    // Needs a prior execute_init with run true, which sets the globals pointer.
    if (!group || !group->exec || !ctx.globals())
        return false;
    Exec e = make_exec(*m_impl, &ctx, *group, *ctx.globals());
    store_globals(e, *ctx.globals());
    return true;
}

bool ShadingSystem::execute(ShadingContext* ctx, ShaderGroup& group, ShaderGlobals& sg, bool run)
{
    if (!ctx || !start_point(*m_impl, *ctx, group, sg, run))
        return false;
    if (!run)
        return true;
    Exec e = make_exec(*m_impl, ctx, group, sg);
    // Native code runs the whole point itself unless layers are traced.
    if (e.native && e.native->group_fn && !m_impl->debug_layers) {
        e.native->group_fn(&e, e.heap, &sg, ctx->layer_state().data());
        return true;
    }
    load_globals(e, sg);
    // group_entry, when set, runs the other unconditional layers itself; otherwise entry_layers
    // run in order.
    if (group.exec->group_entry >= 0) {
        run_layer(e, group.exec->group_entry);
    } else {
        for (int l : group.exec->entry_layers)
            run_layer(e, l);
    }
    // Globals are written back once, after all layers have run.
    store_globals(e, sg);
    return true;
}

}  // namespace OSL
