#pragma once
// Private side of ShadingSystem: loaded masters, registered closures,
// options, the group under construction, and error reporting.

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shadinglang/runtime/group.h"
#include "shadinglang/runtime/oslexec.h"

namespace zosl::stdlib {
struct ColorSystem;
}

namespace OSL {

// A registered closure. An entry never changes once published, so shading
// threads read it without a lock while another thread registers closures;
// registering a name again publishes a new entry and points the old one at
// it.
struct ClosureEntry {
    ustring name;
    int id = -1;
    std::vector<ClosureParam> params;
    std::vector<ustring> keys;  // interned keyword of each parameter (empty if positional)
    int datasize = 0;
    int nformal = 0;  // positional parameters
    // Bytes of the parameter block a component allocates, and the byte
    // ranges [first, second) of it that no positional parameter covers:
    // only those need clearing when every positional argument is given.
    int blocksize = 0;
    std::vector<std::pair<int, int>> uncovered;
    bool stored_keywords = false;  // some keyword has storage in the block
    PrepareClosureFunc prepare = nullptr;
    SetupClosureFunc setup = nullptr;
    CompareClosureFunc compare = nullptr;
    // The entry that registered this name again, if any.
    std::atomic<const ClosureEntry*> replaced_by{nullptr};
    // The next registration, in the order they were made.
    std::atomic<const ClosureEntry*> next{nullptr};

    // The registration of this name that counts now.
    const ClosureEntry& latest() const
    {
        const ClosureEntry* e = this;
        while (const ClosureEntry* r = e->replaced_by.load(std::memory_order_acquire))
            e = r;
        return *e;
    }
    bool replaced() const { return replaced_by.load(std::memory_order_acquire) != nullptr; }
};

// "float", "color[2]": a type as shaders spell it.
inline std::string type_name(TypeDesc t)
{
    oso::Type ts;
    ts.simple = t;
    return ts.str();
}

class ShadingSystemImpl {
public:
    ShadingSystemImpl(RendererServices* rs, TextureSystem* ts, ErrorHandler* eh);
    ~ShadingSystemImpl();

    RendererServices* renderer() const { return m_renderer; }
    TextureSystem* texturesys() const { return m_texturesys ? m_texturesys : RendererServices::default_texturesys(); }
    ErrorHandler& errhandler() const { return *m_err; }

    void error(const std::string& msg) const;
    void warning(const std::string& msg) const;
    void message(const std::string& msg) const;
    // Errors and warnings raised while shading: a message already reported
    // is not repeated (unless "error_repeats" is set).
    void runtime_error(const std::string& msg) const;
    void runtime_warning(const std::string& msg) const;
    // A shader called a closure no one registered: reported once per name
    // (the check builds no message, so points after the first cost no
    // allocation).
    void unsupported_closure(ustring name) const;

    // Finds a loaded master or loads "<name>.oso" from the search path.
    pvt::ShaderMasterRef find_master(ustring name);
    bool load_memory_shader(string_view name, string_view buffer);
    bool forget_shader(string_view name);

    // The current registration of a closure, or null. Safe while another
    // thread registers closures; an entry found stays valid for the life of
    // the shading system (see ClosureEntry::latest).
    const ClosureEntry* find_closure(ustring name) const;
    const ClosureEntry* find_closure(int id) const;
    void register_closure(string_view name, int id, const ClosureParam* params,
                          PrepareClosureFunc prepare, SetupClosureFunc setup,
                          CompareClosureFunc compare);

    // Options.
    int optimize = 2;
    bool lockgeom_default = true;
    bool opt_elide_unconnected_outputs = true;
    int llvm_optimize = 0;
    bool range_checking = true;
    bool debug_uninit = false;
    bool debugnan = false;
    bool debug_layers = false;  // trace layers entered, left and skipped
    bool lazylayers = true;
    bool allow_shader_replacement = false;
    std::string searchpath;
    std::string commonspace = "world";
    std::string colorspace = "Rec709";
    // What set_colorspace() made of it, for shading points: the name
    // interned, and the colour system it names (null when unknown).
    ustring colorspace_name;
    const zosl::stdlib::ColorSystem* colorsystem = nullptr;
    void set_colorspace(const std::string& name);
    int max_warnings_per_thread = 100;
    pvt::ExecMode exec_mode = pvt::ExecMode::Tiered;
    // "debug_native_fail": native compilation fails in LLVM for every group,
    // to try the fall-back to the interpreter. Read by the background compiler.
    std::atomic<bool> debug_native_fail{false};
    // "debug_native_kernels_fail": compiling the library's kernels for this
    // machine fails in LLVM, to try the fall-back to calling them as built.
    std::atomic<bool> debug_native_kernels_fail{false};
    std::vector<ustring> raytypes;
    int raytype_bit(ustring name) const;
    std::map<std::string, int> extra_int_attribs;

    // Group under construction.
    ShaderGroupRef curgroup;
    std::vector<pvt::InstanceValue> pending_params;
    int group_counter = 0;

    bool end_group(ShaderGroup& group);  // resolves, specialises and decodes
    std::string serialize_group(const ShaderGroup& group) const;
    void find_globals_needed(ShaderGroup& group, const pvt::ExecGroup& g) const;
    void size_groupdata(ShaderGroup& group, const pvt::ExecGroup& g) const;
    std::string stats() const;
    // Points shaded by the contexts released so far (each counts its own).
    std::atomic<long long> executions{0};
    // Hands a completed group to the native back end as the mode asks.
    void prepare_native(const ShaderGroupRef& group);
    // Counts a point shaded in tiered mode with a group still on the
    // interpreter (the caller checks both, inline); a group that has shaded
    // kTierUpPoints points on one context is queued for compilation, so
    // groups that shade a handful of points never wait for LLVM at all.
    void note_run(ShadingContext& ctx, ShaderGroup& group);
    static constexpr long long kTierUpPoints = 256;
    pvt::NativeBackend& native_backend();

private:
    void publish_closure(std::unique_ptr<ClosureEntry> entry);

    RendererServices* m_renderer;
    RendererServices m_default_renderer;
    TextureSystem* m_texturesys;
    ErrorHandler* m_err;
    mutable std::mutex m_mutex;  // guards the master table and registering closures
    std::map<ustring, pvt::ShaderMasterRef> m_masters;
    mutable std::mutex m_errmutex;
    mutable std::set<std::string> m_errseen;
    mutable std::set<const char*> m_unsupported_closures;  // ustring characters, unique per name
    // Every closure entry ever published, in registration order: readers
    // walk the list from m_first_closure without a lock; only writers,
    // under m_mutex, touch the owning vector and m_last_closure.
    std::vector<std::unique_ptr<ClosureEntry>> m_closure_store;
    std::atomic<const ClosureEntry*> m_first_closure{nullptr};
    ClosureEntry* m_last_closure = nullptr;
    std::once_flag m_native_once;
    std::unique_ptr<pvt::NativeBackend> m_native;  // made on first use
};

}  // namespace OSL
