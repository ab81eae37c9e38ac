/*
 * Keeps one edited OSL texture or material and carries out what the editor's page asks of it. A
 * session is built from a new object, a host scene file or a render scene. model() answers with
 * everything the page shows, and commands (open, reload, compile, tweak, preset, map, general
 * setting, save) each return an Outcome. Work on the object holds a RequestLock, and each changing
 * command calls changed() after releasing it. changed() refreshes the watched file, bumps the
 * revision and notifies the listener. Every path from a request passes a FolderPolicy, and files
 * are written to a temporary that is renamed over the target.
 */
#include "apps/zosl/edit/edit_session.h"
#include "platform/host/widepath.h"

#include "apps/zosl/edit/param_json.h"
#include "apps/zosl/edit/source_check.h"

#include "apps/zosl/native_materials.h"
#include "osl/osl_include_paths.h"
#include "platform/host/classdesc.h"
#include "platform/host/classdirectory.h"
#include "platform/host/mtl.h"
#include "platform/host/paramblock.h"
#include "platform/host/scene.h"
#include "platform/host/texmap.h"
#include "platform/renderer/host_objects.h"
#include "platform/renderer/scene.h"
#include "platform/renderer/scene_loader.h"
#include "plugin/main_block_desc.h"
#include "tweaks/property_manager_interface.h"
#include "tweaks/shader_mtl_interface.h"
#include "tweaks/tweak_accessor.h"
#include "ui/dialog_model.h"
#include "ui/param_dialog.h"
#include "ui/recent_files.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace zosl::edit {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// 1 MiB, the cap for shader source read from disk or sent to compile.
constexpr size_t kLargestSource = 1 << 20;

// The map classes a texture input can be given from the page.
const std::array<std::string, 3> kMapClasses = {"Checker", "Bitmap", "ZephraOSLTex"};

bool readWholeFile(const fs::path& file, std::string& text, std::string& error) {
    std::error_code ec;
    // The size is checked before reading, so a file over 1 MiB is refused without loading it. A
    // directory or missing file fails here with the system's message.
    const auto size = fs::file_size(file, ec);
    if (ec) {
        error = "cannot read '" + file.string() + "': " + ec.message();
        return false;
    }
    if (size > kLargestSource) {
        error = "'" + file.string() + "' is larger than the editor takes (1 MiB)";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    // Copying through rdbuf leaves the input stream's flags alone, so this mainly catches a file
    // that failed to open.
    if (!in && !in.eof()) {
        error = "cannot read '" + file.string() + "'";
        return false;
    }
    text = out.str();
    return true;
}

// Writes beside the target and renames over it, so a failed write never
// leaves half a file (and a watcher never sees one).
bool writeWholeFile(const fs::path& file, const std::string& text, std::string& error) {
    // For /s/a.osl the temporary is /s/.a.osl.XXXXXX, with the X's filled in by mkstemp. It sits
    // in the same folder, so the rename stays within one file system.
    std::string hidden = file.filename().string();
    hidden.insert(hidden.begin(), '.');
    hidden.append(".XXXXXX");
    std::string temp = (file.parent_path() / hidden).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write beside '" + file.string() + "'";
        return false;
    }
    bool written = true;
    // write may take only part of the text. The loop resumes after what was written and stops at
    // the first return of 0 or -1.
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        written = n > 0;
        done += written ? size_t(n) : 0;
    }
    // A failed close also counts as a failed write, since buffered data may not have reached the
    // file.
    written = ::close(fd) == 0 && written;
    std::error_code ec;
    if (written)
        fs::rename(temp, file, ec);
    // The message is built before remove() reuses ec. The temporary is removed on any failure,
    // including a failed rename.
    if (!written || ec) {
        error = "cannot write '" + file.string() + "'" + (ec ? ": " + ec.message() : std::string());
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

// Rows of the "General" rollout: the main block's parameters that have a
// control there. The output selections are drop-down lists of the outputs.
bool inGeneralRollout(const ParamDef& def) {
    return def.map_id == MainBlock::kGeneralMap && def.ctrl_type != TYPE_NOCONTROL && !(def.flags & P_INVISIBLE);
}

const wchar_t* defaultObjectName(ObjectKind kind) {
    return kind == ObjectKind::Texture ? L"OSL Texture" : L"OSL Material";
}

struct NamedObject {
    std::string name; // empty for a texture map, which a render scene does not name
    ReferenceTarget* target;
};

// The OSL objects a render scene made, in the order the editor prefers them:
// its OSL materials (by the names the scene gives them), then its OSL texture maps.
std::vector<NamedObject> oslObjectsOf(const render::Scene& scene) {
    std::vector<NamedObject> found;
    // An object can appear both in a material slot and among the host objects. seen() keeps the
    // first entry, so a material keeps its slot name.
    auto seen = [&](ReferenceTarget* t) {
        return std::any_of(found.begin(), found.end(), [t](const NamedObject& o) { return o.target == t; });
    };
    // Only host-backed materials that EditedObject recognises count; other slots are skipped.
    for (const render::MaterialSlot& slot : scene.materials)
        if (auto* host = dynamic_cast<const render::HostMaterial*>(slot.material.get()))
            if (EditedObject::of(host->mtl()) && !seen(host->mtl()))
                found.push_back({slot.name, host->mtl()});
    // From the host objects, only texture maps are taken, and they are unnamed. An OSL material
    // reached only this way is not listed.
    for (ReferenceTarget* target : scene.hostObjects)
        if (auto object = EditedObject::of(target); object && object->kind() == ObjectKind::Texture && !seen(target))
            found.push_back({"", target});
    return found;
}

// For objects named A, unnamed and B this gives 'A', 'B'. With no names at all it gives 'none is
// named'.
std::string namesOf(const std::vector<NamedObject>& objects) {
    std::string names;
    for (const NamedObject& o : objects)
        if (!o.name.empty())
            names += (names.empty() ? "'" : ", '") + o.name + "'";
    return names.empty() ? "none is named" : names;
}

} // namespace

EditSession::EditSession(std::unique_ptr<Scene> scene, std::unique_ptr<EditedObject> object, FolderPolicy folders,
                         fs::path base)
    : scene_(std::move(scene)), object_(std::move(object)), folders_(std::move(folders)), base_(std::move(base)) {
    // The watched file is computed once here, and changed() refreshes it after each command.
    watched_ = shaderFileToWatch();
}

EditSession::EditSession(ObjectKind kind, FolderPolicy folders, fs::path base)
    : scene_(std::make_unique<Scene>()), folders_(std::move(folders)), base_(std::move(base)) {
    // The new object goes into a fresh host scene under a default name, and object_ wraps it.
    ReferenceTarget* target = EditedObject::createObject(kind);
    scene_->Add(target, kind == ObjectKind::Texture ? L"OSL Texture" : L"OSL Material");
    object_ = EditedObject::of(target);
}

namespace {

const char* kindName(ObjectKind kind) { return kind == ObjectKind::Texture ? "OSL texture" : "OSL material"; }

// A choice with no kind accepts either kind.
bool isOfKind(const EditedObject& object, const std::optional<ObjectKind>& kind) {
    return !kind || object.kind() == *kind;
}

} // namespace

std::unique_ptr<EditSession> EditSession::fromSceneFile(const fs::path& file, const SceneObjectChoice& choice,
                                                        FolderPolicy folders, fs::path base, std::string& error) {
    auto scene = std::make_unique<Scene>();
    std::vector<std::string> warnings;
    if (!scene->Load(PathToWide(file).c_str(), error, warnings))
        return nullptr;
    std::unique_ptr<EditedObject> object;
    // A named object must exist, be an OSL object and match the asked kind; each failure gets its
    // own message.
    if (!choice.name.empty()) {
        ReferenceTarget* named = scene->Find(WStr::FromUTF8(choice.name));
        object = named ? EditedObject::of(named) : nullptr;
        if (!object) {
            error = file.string() + ": " +
                    (named ? "'" + choice.name + "' is not an OSL texture or material"
                           : "the scene has no object named '" + choice.name + "'");
            return nullptr;
        }
        if (!isOfKind(*object, choice.kind)) {
            error = file.string() + ": '" + choice.name + "' is not an " + kindName(*choice.kind);
            return nullptr;
        }
    }
    // Without a name, the scene's objects are tried in order and the first OSL object of the asked
    // kind wins.
    for (int i = 0; i < scene->Count() && !object; ++i) {
        object = EditedObject::of(scene->Get(i));
        if (object && !isOfKind(*object, choice.kind))
            object.reset();
    }
    if (!object) {
        error = file.string() + ": the scene holds no " +
                (choice.kind ? std::string(kindName(*choice.kind)) : std::string("OSL texture or material"));
        return nullptr;
    }
    std::unique_ptr<EditSession> session(
        new EditSession(std::move(scene), std::move(object), std::move(folders), std::move(base)));
    // sceneFile_ is reported to the page as the scene file.
    session->sceneFile_ = file;
    return session;
}

std::unique_ptr<EditSession> EditSession::fromRenderScene(const fs::path& file, const SceneObjectChoice& choice,
                                                          FolderPolicy folders, fs::path base, std::string& error) {
    // The native materials are registered before the render scene is loaded.
    app::registerNativeMaterials();
    std::optional<render::Scene> loaded = render::loadScene(file.string(), error);
    if (!loaded)
        return nullptr;
    auto renderScene = std::make_unique<render::Scene>(std::move(*loaded));
    std::vector<NamedObject> candidates = oslObjectsOf(*renderScene);
    // When a kind is asked, candidates of the other kind are dropped before picking.
    if (choice.kind)
        std::erase_if(candidates, [&](const NamedObject& o) { return !isOfKind(*EditedObject::of(o.target), choice.kind); });
    if (candidates.empty()) {
        error = file.string() + ": the scene has no " +
                (choice.kind ? std::string(kindName(*choice.kind)) : std::string("OSL material or texture map"));
        return nullptr;
    }
    // Without a name the first candidate wins, which is the first OSL material if the scene has
    // one, since materials are listed first.
    const NamedObject* chosen = &candidates.front();
    // Names are compared only with the scene's material names. Texture maps carry empty names, so
    // a name never picks one.
    if (!choice.name.empty()) {
        auto named = std::find_if(candidates.begin(), candidates.end(),
                                  [&](const NamedObject& o) { return o.name == choice.name; });
        if (named == candidates.end()) {
            error = file.string() + ": the scene has no OSL material named '" + choice.name +
                    "' (its OSL materials: " + namesOf(candidates) + ")";
            return nullptr;
        }
        chosen = &*named;
    }
    std::unique_ptr<EditedObject> object = EditedObject::of(chosen->target);
    // Only the chosen object goes into the host scene, named by its slot or by the default for its
    // kind.
    auto scene = std::make_unique<Scene>();
    scene->Add(chosen->target, chosen->name.empty() ? MSTR(defaultObjectName(object->kind()))
                                                    : WStr::FromUTF8(chosen->name));
    std::unique_ptr<EditSession> session(
        new EditSession(std::move(scene), std::move(object), std::move(folders), std::move(base)));
    // The render scene is kept alive because it owns the objects it made, the edited one included.
    session->renderScene_ = std::move(renderScene);
    session->readOnlyFile_ = file;
    // The render scene file is only read, so saves are steered to a sibling: /p/shot.json gives
    // /p/shot.zscn.
    session->sceneFile_ = file.parent_path() / (file.stem().string() + ".zscn");
    return session;
}

EditSession::~EditSession() {
    // The object wrapper goes first, then the render scene with the objects it made, then the host
    // scene.
    object_.reset();
    // The render scene deletes the objects it made; the host scene's
    // references to them are cleared as they go.
    renderScene_.reset();
    scene_.reset();
}

void EditSession::changed() {
    {
        // The file to watch is computed under the request lock and stored under watchedLock_, so
        // watchedFile() does not need the request lock.
        RequestLock hold(*this);
        std::string file = shaderFileToWatch();
        std::lock_guard<std::mutex> watched(watchedLock_);
        watched_ = std::move(file);
    }
    // The revision rises and the listener runs only after the request lock is released.
    ++revision_;
    if (listener_)
        listener_();
}

std::string EditSession::shaderFileToWatch() {
    // A Quick Shader, or an object with no shader file (type 0), has nothing on disk to watch.
    if (object_->shader().isQuickShader() || object_->shader().getShaderFileType() == 0)
        return {};
    return object_->resolvedShaderFile();
}

FolderPolicy EditSession::readableFolders() {
    // Starts from the user's folders and adds, for reading only, the shader file's folder, the
    // plugin include folder and the OSL include paths from the environment. Relative or empty
    // paths are skipped.
    FolderPolicy readable = folders_;
    auto allowFolder = [&](const fs::path& folder) {
        if (folder.is_absolute())
            readable.allow(folder, FolderPolicy::Access::Read);
    };
    if (const std::string file = object_->resolvedShaderFile(); !file.empty())
        allowFolder(fs::path(file).parent_path());
    allowFolder(pluginIncludeDir());
    for (const std::string& dir : OSLIncludePaths::fromEnvironment())
        allowFolder(dir);
    return readable;
}

std::string EditSession::pluginIncludeDir() {
    auto* props = static_cast<PropertyManagerInterface*>(
        object_->target()->GetInterface(ULONG(PropertyManagerInterface::kInterfaceId)));
    // Empty when the object lacks the property interface or the property is unset.
    const char* dir = props ? props->getProperty(PropertyManagerInterface::kPluginIncludeDir) : nullptr;
    return dir ? dir : "";
}

int EditSession::tweakIndex(const std::string& name) {
    // Searches the object's tweak list by shader parameter name and returns -1 when none matches.
    const json tweaks = object_->describe()["tweaks"];
    for (const json& t : tweaks)
        if (t["name"] == name)
            return t["index"].get<int>();
    return -1;
}

const ParamDef* EditSession::tweakParam(const std::string& name) {
    const int index = tweakIndex(name);
    IParamBlock2* block = object_->tweakBlock();
    // The tweak's index doubles as its ParamID in the tweak block.
    return index >= 0 && block ? block->FindParamDef(ParamID(index)) : nullptr;
}

json EditSession::tweakRows() {
    json tweaks = object_->describe()["tweaks"];
    IParamBlock2* block = object_->tweakBlock();
    for (json& t : tweaks) {
        const ParamDef* def = block ? block->FindParamDef(ParamID(t["index"].get<int>())) : nullptr;
        // The block holds the value the object renders with; the tweak's own
        // copy is only refreshed when a render starts.
        if (def)
            t["value"] = paramValue(*block, *def);
    }
    return tweaks;
}

// The object's parameter dialog as `zosl dialog` prints it, each control
// bound to a parameter given the parameter's exact value (its text is
// formatted for the eye), whether it takes whole numbers and, for a tweak,
// the shader parameter's name.
json EditSession::dialogRows() {
    // A target that is not a MtlBase yields an empty dialog.
    auto* material = dynamic_cast<MtlBase*>(object_->target());
    json dialog = material ? dialogModelOf(*material) : json::object();
    // A tweak's parameter is named by the shader parameter's label; requests
    // and the page's hooks name the shader parameter itself.
    std::map<int, std::string> shaderParameters;
    const json tweaks = object_->describe()["tweaks"];
    for (const json& t : tweaks)
        shaderParameters[t["index"].get<int>()] = t["name"].get<std::string>();
    // Each control bound to a parameter gets the block's current value. Controls without a
    // parameter, or whose ParamDef is not found, keep what the dialog model gave them.
    for (json& rollout : dialog["rollouts"])
        for (json& control : rollout["controls"]) {
            if (!control.contains("param"))
                continue;
            json& param = control["param"];
            // The 'block' field "tweaks" picks the tweak block; any other value means the main
            // block.
            IParamBlock2* block = param["block"] == "tweaks" ? object_->tweakBlock() : object_->mainBlock();
            const ParamDef* def = block ? block->FindParamDef(ParamID(param["id"].get<int>())) : nullptr;
            if (!def)
                continue;
            param["value"] = paramValue(*block, *def);
            param["integer"] = takesWholeNumbers(*def);
            if (param["block"] == "tweaks" && shaderParameters.count(def->ID))
                param["shader_parameter"] = shaderParameters[def->ID];
        }
    return dialog;
}

json EditSession::model() {
    // The model's parts are all gathered under one request lock.
    RequestLock hold(*this);
    ShaderMtlInterface& shader = object_->shader();
    const json info = object_->describe();
    json recent = json::array();
    for (int i = 0; i < RecentFiles::instance().count(); ++i)
        recent.push_back(ToUTF8(RecentFiles::instance().at(i)));

    const bool quick = shader.isQuickShader() != 0;
    const std::string file = object_->resolvedShaderFile();
    const FolderPolicy readPolicy = readableFolders();
    json readableFolderNames = json::array();
    for (const fs::path& folder : readPolicy.folders(FolderPolicy::Access::Read))
        readableFolderNames.push_back(folder.string());
    std::string source, sourceError;
    bool editable = false;
    // A Quick Shader's text comes from the object and is always editable. A file's text is read
    // only when the readable folders allow it. It is editable only for an .osl file (type 2) that
    // also lies inside a write folder.
    if (quick) {
        const MCHAR* text = shader.getSourceCode();
        source = text ? ToUTF8(text) : "";
        editable = true;
    } else if (!file.empty()) {
        std::string error;
        auto readable = readPolicy.resolve(file, FolderPolicy::Access::Read, base_, error);
        if (readable && readWholeFile(*readable, source, sourceError))
            editable = shader.getShaderFileType() == 2 && folders_.resolve(file, FolderPolicy::Access::Write, base_, error);
        else if (!readable)
            sourceError = error;
    }
    json model = {{"class", object_->className()},
                   {"kind", object_->kind() == ObjectKind::Texture ? "texture" : "material"},
                   {"revision", revision_.load()},
                   {"shader_file", file},
                   {"file_type", shader.getShaderFileType()},
                   {"loaded", object_->lastLoadSucceeded()},
                   {"quick_shader", quick},
                   {"source", source},
                   {"source_editable", editable},
                   {"source_error", sourceError},
                   {"log", info["log"]},
                   {"dialog", dialogRows()},
                   {"tweaks", tweakRows()},
                   {"recent", recent},
                   {"scene_file", sceneFile_.string()},
                   {"readable_folders", readableFolderNames},
                   {"has_object_code", !object_->compiledObjectCode().empty()},
                   {"map_classes", kMapClasses}};
    return model;
}

// Called with the request lock held. A failed load reports the object's message log.
Outcome EditSession::loadFile(const fs::path& file) {
    IParamBlock2* main = object_->mainBlock();
    if (!main)
        return Outcome::failed("the object has no main parameter block");
    // Setting shader_file is what loads the file, and the object's load state is read right after.
    main->SetValue(MainBlock::shader_file, 0, PathToWide(file).c_str());
    return object_->lastLoadSucceeded() ? Outcome::ok(fileName(file.string()) + " loaded")
                                        : Outcome::failed(ToUTF8(object_->shader().getMessageLog()));
}

// Checks only the folders the user named, not the wider readable set, so opened files and map
// files stay within them. A refusal becomes a Forbidden outcome.
std::optional<fs::path> EditSession::allowedPath(const std::string& path, FolderPolicy::Access access,
                                                 Outcome& refused) {
    std::string error;
    auto file = folders_.resolve(path, access, base_, error);
    if (!file)
        refused = Outcome::forbidden(error);
    return file;
}

Outcome EditSession::open(const std::string& path) {
    Outcome refused;
    const auto file = allowedPath(path, FolderPolicy::Access::Read, refused);
    if (!file)
        return refused;
    std::error_code ec;
    // A directory or missing file gets NotFound instead of a load attempt.
    if (!fs::is_regular_file(*file, ec))
        return Outcome::notFound("no shader file at '" + path + "'");
    Outcome result;
    {
        RequestLock hold(*this);
        result = loadFile(*file);
    }
    // changed() runs after every load attempt, whether it succeeded or not.
    changed();
    return result;
}

// Reloads the shader file, but only once it compiles: a file caught while an
// editor writes it, or saved with a mistake, reports the compiler's messages
// and the object keeps the shader it has.
Outcome EditSession::reloadChecked(bool keepValues) {
    ShaderMtlInterface& shader = object_->shader();
    if (shader.getShaderFileType() == 0)
        return Outcome::bad("the object has no shader file to reload");
    // Only an .osl file outside Quick Shader mode is checked first; other file types are reloaded
    // directly.
    if (shader.getShaderFileType() == 2 && !shader.isQuickShader()) {
        const std::string file = object_->resolvedShaderFile();
        const SourceCheck check = checkSourceFile(file, pluginIncludeDir(), fileName(file));
        if (!check.ok) {
            // The messages go to the object's log as well as to the caller.
            object_->reportMessage(check.messages);
            return Outcome::failed(check.messages);
        }
    }
    // reloadShader gets 1 for reload (keep values) or 0 for reset.
    shader.reloadShader(keepValues ? 1 : 0);
    return object_->lastLoadSucceeded() ? Outcome::ok() : Outcome::failed(ToUTF8(shader.getMessageLog()));
}

Outcome EditSession::reload(bool keepValues) {
    Outcome result;
    {
        RequestLock hold(*this);
        result = reloadChecked(keepValues);
    }
    changed();
    return result;
}

Outcome EditSession::clear() {
    {
        RequestLock hold(*this);
        object_->shader().clearShader(0);
    }
    changed();
    return Outcome::ok();
}

Outcome EditSession::openRecent(int index) {
    std::string path;
    {
        // The recent list is read under the lock, which is released before open() takes it again.
        RequestLock hold(*this);
        if (index < 0 || index >= RecentFiles::instance().count())
            return Outcome::notFound("no recent file " + std::to_string(index));
        path = ToUTF8(RecentFiles::instance().at(index));
    }
    return open(path);
}

Outcome EditSession::clearRecent() {
    {
        RequestLock hold(*this);
        // The recent-files list is a single shared instance, cleared under the request lock.
        RecentFiles::instance().clear();
    }
    changed();
    return Outcome::ok();
}

Outcome EditSession::saveObjectCode(const std::string& path) {
    Outcome refused;
    const auto file = allowedPath(path, FolderPolicy::Access::Write, refused);
    if (!file)
        return refused;
    std::string code;
    {
        // Only copying the code needs the lock; the write happens without it.
        RequestLock hold(*this);
        code = object_->compiledObjectCode();
    }
    if (code.empty())
        return Outcome::bad("there is no compiled object code to save (the shader is not compiled from .osl source)");
    std::string error;
    if (!writeWholeFile(*file, code, error))
        return Outcome::failed(error);
    return Outcome::ok("object code saved to " + file->string());
}

Outcome EditSession::exportSource(const std::string& path) {
    Outcome refused;
    const auto file = allowedPath(path, FolderPolicy::Access::Write, refused);
    if (!file)
        return refused;
    // The lock is held to the end, covering the file type check and the copy, and no changed()
    // follows.
    RequestLock hold(*this);
    if (object_->shader().getShaderFileType() != 2)
        return Outcome::bad("only an .osl shader file can be exported");
    if (!object_->shader().copyShaderFile(PathToWide(*file).c_str()))
        return Outcome::failed("cannot copy the shader file to " + file->string());
    return Outcome::ok("shader exported to " + file->string());
}

Outcome EditSession::saveScene(const std::string& path) {
    Outcome refused;
    const auto file = allowedPath(path, FolderPolicy::Access::Write, refused);
    if (!file)
        return refused;
    std::error_code ec;
    // fs::equivalent sets an error and returns false when either path does not exist, so a new
    // file passes this check.
    if (!readOnlyFile_.empty() && fs::equivalent(*file, readOnlyFile_, ec))
        return Outcome::bad("'" + path + "' is the render scene the object came from, which the editor only reads; " +
                            "the host scene goes to a file of its own, such as " + sceneFile_.filename().string());
    RequestLock hold(*this);
    std::string error;
    if (!scene_->Save(PathToWide(*file).c_str(), error))
        return Outcome::failed(error);
    return Outcome::ok("scene saved to " + file->string());
}

Outcome EditSession::readSource(const std::string& path, std::string& text) {
    // The readable policy is built under the lock, and resolving and reading happen after it is
    // released. Unlike open(), this uses the wider readable set, which includes the include
    // folders.
    FolderPolicy readable;
    {
        RequestLock hold(*this);
        readable = readableFolders();
    }
    std::string error;
    const auto file = readable.resolve(path, FolderPolicy::Access::Read, base_, error);
    if (!file)
        return Outcome::forbidden(error);
    std::error_code ec;
    if (!fs::is_regular_file(*file, ec))
        return Outcome::notFound("no file at '" + path + "'");
    if (!readWholeFile(*file, text, error))
        return Outcome::failed(error);
    return Outcome::ok();
}

Outcome EditSession::setTweak(const std::string& name, const json& value) {
    {
        RequestLock hold(*this);
        // The tweak is looked up by shader parameter name. A value that setParamValue refuses
        // comes back as BadRequest with its error.
        const ParamDef* def = tweakParam(name);
        if (!def)
            return Outcome::notFound("the shader has no parameter '" + name + "'");
        std::string error;
        if (!setParamValue(*object_->tweakBlock(), *def, value, error))
            return Outcome::bad("parameter '" + name + "': " + error);
    }
    changed();
    return Outcome::ok();
}

// As the dialog's preset list does: the preset's value goes through the
// object's TweakAccessor.
Outcome EditSession::choosePreset(const std::string& name, int index) {
    {
        RequestLock hold(*this);
        // The tweak index is used as a position in the manager's tweak list, so it is
        // bounds-checked against that list too.
        const int tweak = tweakIndex(name);
        TweakManager<OSLTweak>* manager = tweakManagerOf(object_->target());
        auto* accessor = dynamic_cast<TweakAccessorInterface*>(
            object_->target()->GetInterface(TweakAccessorInterface::kInterfaceId));
        if (tweak < 0 || !manager || !accessor || tweak >= manager->getTweakCount())
            return Outcome::notFound("the shader has no parameter '" + name + "'");
        const TweakPresetArray* presets = manager->tweaks()[tweak].getPresets();
        if (!presets || index < 0 || index >= presets->count())
            return Outcome::bad("parameter '" + name + "' has no preset " + std::to_string(index));
        bool set = false;
        // An exception from the accessor and a false return both become BadRequest.
        try {
            set = accessor->setTweakValue(tweak, (*presets)[index].value);
        } catch (const std::exception& e) {
            return Outcome::bad("parameter '" + name + "': " + e.what());
        }
        if (!set)
            return Outcome::bad("parameter '" + name + "': the preset's value is out of range");
    }
    changed();
    return Outcome::ok();
}

// One setting of a new map, by internal name, in any of its blocks; a file
// name must lie in the allowed folders like every other path.
Outcome EditSession::applyMapSetting(Texmap& map, const std::string& key, json value) {
    // File-name settings are resolved against the user's folders and replaced by the canonical
    // path before they are set. value is a copy, so it can be replaced.
    if (key == "filename" || key == "shader_file") {
        if (!value.is_string())
            return Outcome::bad("map setting '" + key + "': a file name is text");
        Outcome refused;
        const auto file = allowedPath(value.get<std::string>(), FolderPolicy::Access::Read, refused);
        if (!file)
            return refused;
        value = file->string();
    }
    // Blocks and their parameters are searched by internal name. The first match is set, and
    // nothing further is looked at.
    for (int b = 0; b < map.NumParamBlocks(); ++b) {
        IParamBlock2* block = map.GetParamBlock(b);
        ParamBlockDesc2* desc = block ? block->GetDesc() : nullptr;
        for (int p = 0; desc && p < desc->Count(); ++p) {
            const ParamDef& def = desc->GetParamDefByIndex(p);
            if (ToUTF8(def.int_name) != key)
                continue;
            std::string error;
            if (!setParamValue(*block, def, value, error))
                return Outcome::bad("map setting '" + key + "': " + error);
            return Outcome::ok();
        }
    }
    return Outcome::bad("map setting '" + key + "': no such setting");
}

// A new map of one of the offered classes with the given settings, or null
// with the reason in the outcome.
Outcome EditSession::makeMap(const json& map, Texmap*& made) {
    made = nullptr;
    if (!map.is_object() || !map.contains("class") || !map["class"].is_string())
        return Outcome::bad("a map is given as {\"class\": \"Checker\", ...}");
    const std::string className = map["class"].get<std::string>();
    // Only the offered classes can be made, whatever else the class directory holds.
    if (std::find(std::begin(kMapClasses), std::end(kMapClasses), className) == std::end(kMapClasses))
        return Outcome::bad("unknown map class '" + className + "' (known: Checker, Bitmap, ZephraOSLTex)");
    ClassDesc* cd = ClassDirectory::GetInstance().FindClass(FromUTF8(className).c_str());
    // The class must also be a texture map class, since the result is cast to Texmap.
    if (!cd || cd->SuperClassID() != TEXMAP_CLASS_ID)
        return Outcome::failed("the host has no texture map class '" + className + "'");
    auto* texmap = static_cast<Texmap*>(cd->Create(FALSE));
    // Settings are applied in the JSON object's key order (alphabetical for nlohmann::json's
    // default). The first failure deletes the half-made map, and made stays null.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.key() == "class")
            continue;
        const Outcome applied = applyMapSetting(*texmap, it.key(), it.value());
        if (!applied.succeeded()) {
            texmap->DeleteMe();
            return applied;
        }
    }
    made = texmap;
    return Outcome::ok();
}

Outcome EditSession::setMapOnTweak(const std::string& name, const json& map) {
    {
        RequestLock hold(*this);
        const ParamDef* def = tweakParam(name);
        if (!def)
            return Outcome::notFound("the shader has no parameter '" + name + "'");
        if (base_type(def->type) != TYPE_TEXMAP)
            return Outcome::bad("parameter '" + name + "' does not take a texture map");
        Texmap* texmap = nullptr;
        // A null map leaves texmap null, so the input is cleared.
        if (!map.is_null())
            if (const Outcome made = makeMap(map, texmap); !made.succeeded())
                return made;
        // On failure the new map is deleted, since nothing else holds it yet.
        if (!object_->tweakBlock()->SetValue(def->ID, 0, texmap)) {
            if (texmap)
                texmap->DeleteMe();
            return Outcome::failed("cannot wire the map into '" + name + "'");
        }
        // The scene holds the new map under a name of its own (which its
        // button shows), as it does a map made by a script. A map held by the
        // tweak block alone would not survive a reload of the shader: the old
        // block goes, and its map with it, before the values are restored.
        if (texmap)
            scene_->Add(texmap);
    }
    changed();
    return Outcome::ok();
}

Outcome EditSession::setGeneral(const std::string& name, const json& value) {
    {
        RequestLock hold(*this);
        IParamBlock2* main = object_->mainBlock();
        ParamBlockDesc2* desc = main ? main->GetDesc() : nullptr;
        const ParamDef* found = nullptr;
        // The loop does not stop at a match, so with repeated internal names the last one is used.
        for (int i = 0; desc && i < desc->Count(); ++i)
            if (ToUTF8(desc->GetParamDefByIndex(i).int_name) == name)
                found = &desc->GetParamDefByIndex(i);
        // Only visible General controls can be set; shader_file is opened through the menu
        // instead.
        if (!found || !inGeneralRollout(*found) || found->ID == MainBlock::shader_file)
            return Outcome::notFound("no general setting '" + name + "' (the shader file is opened from the menu)");
        if (found->ID == MainBlock::color_output || found->ID == MainBlock::alpha_output ||
            found->ID == MainBlock::closure_output)
            return Outcome::bad("the output in use is chosen when the shader loads; it cannot be changed here");
        std::string error;
        if (!setParamValue(*main, *found, value, error))
            return Outcome::bad("setting '" + name + "': " + error);
    }
    changed();
    return Outcome::ok();
}

Outcome EditSession::compile(const std::string& source) {
    // The size check comes before the lock, so an oversized source is refused without waiting.
    if (source.size() > kLargestSource)
        return Outcome::bad("the source is larger than the editor takes (1 MiB)");
    Outcome result;
    {
        RequestLock hold(*this);
        ShaderMtlInterface& shader = object_->shader();
        const bool quick = shader.isQuickShader() != 0;
        const std::string file = object_->resolvedShaderFile();
        // Outside Quick Shader mode, only an .osl file (type 2) can take new source, and that file
        // must lie in a write folder.
        if (!quick && shader.getShaderFileType() != 2)
            return Outcome::bad("the object has no .osl file to compile; switch Quick Shader on to type a shader");
        std::string error;
        std::optional<fs::path> target;
        if (!quick) {
            target = folders_.resolve(file, FolderPolicy::Access::Write, base_, error);
            if (!target)
                return Outcome::forbidden(error);
        }
        // The text is checked first and named 'Quick Shader' or by the file's name in its
        // messages. A failure leaves the file and the object as they were.
        const SourceCheck check =
            checkSourceText(source, pluginIncludeDir(), quick ? std::string("Quick Shader") : fileName(file));
        if (!check.ok) {
            // The object keeps its shader; the log shows why the new one failed.
            object_->reportMessage(check.messages);
            result = Outcome::failed(check.messages);
        } else if (quick) {
            // The object compiles its Quick Shader text itself and its load
            // state says whether that worked; its log says why not.
            shader.setSourceCode(FromUTF8(source).c_str());
            shader.compileSourceCode(true);
            result = object_->lastLoadSucceeded() ? Outcome::ok() : Outcome::failed(ToUTF8(shader.getMessageLog()));
        } else if (!writeWholeFile(*target, source, error)) {
            result = Outcome::failed(error);
        } else {
            // written_ remembers this text so that fileChangedOnDisk() can tell this write from an
            // outside edit.
            written_ = source;
            // Reloads with values kept, now that the file on disk holds the new source.
            shader.reloadShader(1);
            result = object_->lastLoadSucceeded() ? Outcome::ok() : Outcome::failed(ToUTF8(shader.getMessageLog()));
        }
    }
    // changed() follows even a failed compile. The refusals above return before it.
    changed();
    return result;
}

Outcome EditSession::setQuickShader(bool on) {
    {
        RequestLock hold(*this);
        object_->shader().setQuickShader(on ? 1 : 0);
    }
    changed();
    return Outcome::ok();
}

std::string EditSession::watchedFile() {
    // Takes only watchedLock_, so a file watcher can call it while a request holds the request
    // lock.
    std::lock_guard<std::mutex> hold(watchedLock_);
    return watched_;
}

void EditSession::fileChangedOnDisk() {
    {
        RequestLock hold(*this);
        std::string text, error;
        const fs::path file = object_->resolvedShaderFile();
        // If the file holds exactly what compile() wrote, the change is the editor's own. The
        // return skips both the reload and changed().
        if (!written_.empty() && readWholeFile(file, text, error) && text == written_)
            return;
        // Any other content clears written_ and is reloaded with values kept, but only if it
        // compiles.
        written_.clear();
        reloadChecked(true);
    }
    changed();
}

} // namespace zosl::edit
