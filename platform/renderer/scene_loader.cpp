/*
 * Turns scene-file JSON into a Scene. parseScene parses the text and runs a Loader, which reads
 * the top-level sections in a fixed order: the timeline first, because keyed values anywhere are
 * evaluated at the scene's frame, and materials before objects so names resolve. Each JSON object
 * is read through a Node, which records the keys it reads, evaluates keyed values at the scene
 * time, and reports any unread key as an error. Materials and maps come from built-in kinds,
 * registered factories (through SceneParams), host classes created with their parameters set in
 * the host's parameter blocks, or live objects from a resolver. Every check throws a SceneError
 * carrying a dotted path; it becomes a single error line prefixed with the display name.
 */
#include "platform/renderer/scene_loader.h"

#include "platform/host/animate.h"
#include "platform/host/bitmaptex.h"
#include "platform/host/classdirectory.h"
#include "platform/host/interval.h"
#include "platform/host/mtl.h"
#include "platform/host/paramblock.h"
#include "platform/host/scriptvalues.h"
#include "platform/host/strclass.h"
#include "platform/host/texmap.h"
#include "platform/renderer/animation.h"
#include "platform/renderer/host_objects.h"
#include "platform/renderer/material_registry.h"
#include "platform/renderer/mesh.h"
#include "platform/renderer/render_channels.h"
#include "platform/renderer/render_mtl.h"
#include "platform/renderer/texture_map.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace zosl::render {

// These are defaulted here, where render_mtl.h gives the complete type that MaterialSlot's
// unique_ptr must destroy.
Scene::Scene() = default;
Scene::~Scene() = default;
Scene::Scene(Scene&&) noexcept = default;
Scene& Scene::operator=(Scene&&) noexcept = default;

namespace {

// Keys keep their order: host objects take their parameters in the order the
// file gives them (a shader file before the inputs it creates).
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Thrown inside the loader only; becomes the error text at the top.
struct SceneError {
    // A dotted path such as "objects[2].radius"; empty for an error about the file as a whole.
    std::string where;
    std::string message;
};

std::string join(const std::string& where, std::string_view key) {
    // join("", "camera") gives "camera"; join("objects[0]", "radius") gives "objects[0].radius".
    return where.empty() ? std::string(key) : where + "." + std::string(key);
}

// indexed("lights", 3) gives "lights[3]".
std::string indexed(const std::string& where, size_t i) { return where + "[" + std::to_string(i) + "]"; }

// The time a scene is read at: values given as keys are evaluated there.
struct SceneTime {
    double fps = 24.0;
    // The scene's frame in host ticks, from frameTicks at fps; keyed values are evaluated at these
    // ticks.
    int ticks = 0;
};

// Any object with a "keys" member counts as keyed; parseKeys then rejects any other member beside
// it.
bool isKeyed(const json& v) { return v.is_object() && v.contains("keys"); }

// Keys as a scene file writes them: {"keys": [[frame, value], ...]}, frames
// increasing, every value of one shape (true/false, a number, or an array of
// two to four numbers).
struct SceneKeys {
    KeyKind kind = KeyKind::Float;
    std::vector<Key> keys;
    std::vector<const json*> values;
};

// `scalar` says how single numbers interpolate: as decimals, or as whole
// numbers where the setting is one.
SceneKeys parseKeys(const json& v, const std::string& where, KeyKind scalar = KeyKind::Float) {
    // Any member other than "keys" is an error, so {"keys": ..., "ease": ...} fails at "…ease".
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it.key() != "keys")
            throw SceneError{join(where, it.key()), "is not a known setting"};
    // Callers reach here only after isKeyed(), so "keys" is present.
    const json& list = v["keys"];
    const std::string at = join(where, "keys");
    if (!list.is_array() || list.empty())
        throw SceneError{at, "must be a non-empty array of [frame, value] pairs"};
    SceneKeys out;
    for (size_t i = 0; i < list.size(); ++i) {
        const json& k = list[i];
        const std::string ki = indexed(at, i);
        if (!k.is_array() || k.size() != 2 || !k[0].is_number())
            throw SceneError{ki, "must be a pair [frame, value]"};
        Key key;
        key.frame = k[0].get<double>();
        if (!std::isfinite(key.frame))
            throw SceneError{ki, "the frame must be a finite number"};
        // Frames must strictly increase: [[0, 1], [0, 2]] fails at keys[1].
        if (!out.keys.empty() && !(key.frame > out.keys.back().frame))
            throw SceneError{ki, "frames must increase from key to key"};
        const json& value = k[1];
        KeyKind kind;
        if (value.is_boolean()) {
            kind = KeyKind::Bool;
            key.value[0] = value.get<bool>() ? 1 : 0;
        } else if (value.is_number()) {
            // Plain numbers interpolate as decimals or whole numbers depending on the caller's
            // read (number() or integer()).
            kind = scalar;
            key.value[0] = value.get<double>();
        } else if (value.is_array() && value.size() >= 2 && value.size() <= 4) {
            static constexpr KeyKind vectors[] = {KeyKind::Vector2, KeyKind::Vector3, KeyKind::Vector4};
            // Arrays of 2, 3 or 4 numbers select Vector2, Vector3 or Vector4.
            kind = vectors[value.size() - 2];
            for (size_t c = 0; c < value.size(); ++c) {
                if (!value[c].is_number())
                    throw SceneError{ki, "the value must be true/false, a number or an array of 2 to 4 numbers"};
                key.value[c] = value[c].get<double>();
            }
        } else {
            throw SceneError{ki, "the value must be true/false, a number or an array of 2 to 4 numbers"};
        }
        for (double c : key.value)
            if (!std::isfinite(c))
                throw SceneError{ki, "the value must be finite"};
        // The first key fixes the kind. [[0, 1], [10, [1, 2]]] is Float and then Vector2, so it
        // fails at keys[1].
        if (i > 0 && kind != out.kind)
            throw SceneError{ki, "every key must hold a value of the same kind"};
        out.kind = kind;
        out.keys.push_back(key);
        // These are pointers into the parsed JSON, kept so read() can check each key's own value.
        // They stay valid as long as the document does.
        out.values.push_back(&value);
    }
    return out;
}

// The value of keys at a time, as JSON of the keys' own shape.
json keyedValueAt(const SceneKeys& k, const SceneTime& time) {
    // Converting the evaluated doubles back to JSON lets the same converters that check plain
    // values check the result. A keyed Int is rounded with llround, so 2.6 reads as 3.
    std::array<double, 4> v = evaluateKeys(k.kind, k.keys, time.fps, time.ticks);
    switch (k.kind) {
    case KeyKind::Bool: return v[0] != 0;
    case KeyKind::Int: return std::llround(v[0]);
    case KeyKind::Float: return v[0];
    case KeyKind::Vector2: return json::array({v[0], v[1]});
    case KeyKind::Vector3: return json::array({v[0], v[1], v[2]});
    case KeyKind::Vector4: return json::array({v[0], v[1], v[2], v[3]});
    }
    // Reached only if kind held none of the listed kinds.
    return nullptr;
}

// A JSON object whose keys are checked off as they are read, so that a key
// nobody reads (a typing mistake, usually) is reported. Values given as keys
// read as their value at the scene's time; every key's value is checked as a
// plain value would be.
class Node {
public:
    // The node keeps references to the JSON and the time; both must outlive it.
    Node(const json& j, std::string where, const SceneTime& time) : j_(j), where_(std::move(where)), time_(time) {
        if (!j_.is_object())
            throw SceneError{where_, "must be an object"};
    }

    const std::string& where() const { return where_; }
    std::string at(std::string_view key) const { return join(where_, key); }
    const SceneTime& time() const { return time_; }
    // The value as written (keys stay keys).
    const json* raw(std::string_view key) {
        auto it = j_.find(std::string(key));
        if (it == j_.end())
            return nullptr;
        used_.insert(std::string(key));
        return &*it;
    }
    // The value at the scene's time.
    const json* find(std::string_view key) {
        const json* v = raw(key);
        if (!v || !isKeyed(*v))
            return v;
        // A deque keeps earlier elements in place as it grows, so pointers returned by earlier
        // find() calls stay valid for the node's life. Keys are parsed with the Float scalar here.
        return &evaluated_.emplace_back(keyedValueAt(parseKeys(*v, at(key)), time_));
    }
    bool has(std::string_view key) const { return j_.contains(std::string(key)); }
    std::vector<std::string> keys() const {
        std::vector<std::string> k;
        for (auto it = j_.begin(); it != j_.end(); ++it)
            k.push_back(it.key());
        return k;
    }

    double number(std::string_view key, double def) {
        return read(key, def, KeyKind::Float, [&](const json& v) {
            if (!v.is_number())
                throw SceneError{at(key), "must be a number"};
            double d = v.get<double>();
            if (!std::isfinite(d))
                throw SceneError{at(key), "must be a finite number"};
            return d;
        });
    }
    long long integer(std::string_view key, long long def) {
        // The Int scalar makes keyed whole numbers come back rounded and therefore pass
        // is_number_integer.
        return read(key, def, KeyKind::Int, [&](const json& v) {
            if (!v.is_number_integer())
                throw SceneError{at(key), "must be a whole number"};
            return v.get<long long>();
        });
    }
    bool boolean(std::string_view key, bool def) {
        return read(key, def, KeyKind::Float, [&](const json& v) {
            if (!v.is_boolean())
                throw SceneError{at(key), "must be true or false"};
            return v.get<bool>();
        });
    }
    // Strings cannot be keyed; an animated string is rejected rather than evaluated.
    std::string string(std::string_view key, std::string_view def) {
        const json* v = raw(key);
        if (!v)
            return std::string(def);
        if (isKeyed(*v))
            throw SceneError{at(key), "cannot be animated"};
        if (!v->is_string())
            throw SceneError{at(key), "must be a string"};
        return v->get<std::string>();
    }
    std::string requiredString(std::string_view key) {
        // Presence is checked with has(), so a missing key fails before string() would return the
        // empty default.
        if (!has(key))
            throw SceneError{at(key), "is missing"};
        return string(key, "");
    }
    Vector vector(std::string_view key, Vector def) {
        return read(key, def, KeyKind::Float, [&](const json& v) { return toVector(v, at(key)); });
    }
    Vector requiredVector(std::string_view key) {
        if (!has(key))
            throw SceneError{at(key), "is missing"};
        return vector(key, {});
    }
    Color color(std::string_view key, Color def) {
        return read(key, def, KeyKind::Float, [&](const json& v) {
            // A single number means a grey of that level: 0.5 gives Color(0.5). Negative
            // components are rejected in both forms.
            if (v.is_number()) {
                float g = float(v.get<double>());
                if (!std::isfinite(g) || g < 0)
                    throw SceneError{at(key), "must not be negative"};
                return Color(g);
            }
            Vector c = toVector(v, at(key));
            if (c.x < 0 || c.y < 0 || c.z < 0)
                throw SceneError{at(key), "must not be negative"};
            return Color{c.x, c.y, c.z};
        });
    }
    // The keys of the object that nobody read.
    void rejectUnknown() const {
        for (auto it = j_.begin(); it != j_.end(); ++it)
            if (!used_.count(it.key()))
                throw SceneError{at(it.key()), "is not a known setting"};
    }

    static Vector toVector(const json& v, const std::string& where) {
        if (!v.is_array() || v.size() != 3)
            throw SceneError{where, "must be an array of three numbers"};
        Vector out;
        for (int i = 0; i < 3; ++i) {
            if (!v[i].is_number())
                throw SceneError{where, "must be an array of three numbers"};
            out[i] = float(v[i].get<double>());
            if (!std::isfinite(out[i]))
                throw SceneError{where, "must be finite numbers"};
        }
        return out;
    }

private:
    // A value read with `convert`, which checks it; keyed values are checked
    // at every key, so a mistake anywhere on the timeline is found at once.
    template <class T, class Convert>
    T read(std::string_view key, T def, KeyKind scalar, Convert convert) {
        // A missing key returns def unchecked; a plain value is converted once.
        const json* v = raw(key);
        if (!v)
            return def;
        if (!isKeyed(*v))
            return convert(*v);
        // A keyed value is parsed with the caller's scalar kind. Every key's own value is checked,
        // then the value at the scene time is converted and returned.
        SceneKeys keys = parseKeys(*v, at(key), scalar);
        for (const json* k : keys.values)
            (void)convert(*k);
        return convert(keyedValueAt(keys, time_));
    }

    const json& j_;
    std::string where_;
    const SceneTime& time_;
    std::set<std::string> used_;
    std::deque<json> evaluated_;   // keyed values evaluated by find(), kept while the node lives
};

double positive(double v, const std::string& where) {
    // The negated test also rejects NaN.
    if (!(v > 0))
        throw SceneError{where, "must be greater than 0"};
    return v;
}

// The names accepted in render.channels, with the channel ids they select; channelNames lists them
// in this order.
const std::pair<const char*, uint32_t> channelTable[] = {
    {"diffuse_filter", ZephraUtils::CHANNEL_DIFFUSE_FILTER},
    {"self_illumination", ZephraUtils::CHANNEL_SELF_ILLUMINATION},
    {"lighting", ZephraUtils::CHANNEL_LIGHTING},
    {"raw_lighting", ZephraUtils::CHANNEL_RAW_LIGHTING},
    {"gi", ZephraUtils::CHANNEL_GI},
    {"raw_gi", ZephraUtils::CHANNEL_RAW_GI},
    {"reflection", ZephraUtils::CHANNEL_REFLECTION},
    {"reflection_filter", ZephraUtils::CHANNEL_REFLECTION_FILTER},
    {"raw_reflection", ZephraUtils::CHANNEL_RAW_REFLECTION},
    {"refraction", ZephraUtils::CHANNEL_REFRACTION},
    {"refraction_filter", ZephraUtils::CHANNEL_REFRACTION_FILTER},
    {"raw_refraction", ZephraUtils::CHANNEL_RAW_REFRACTION},
    {"reflection_glossiness", ZephraUtils::CHANNEL_REFLECTION_GLOSSINESS},
    {"highlight_glossiness", ZephraUtils::CHANNEL_HIGHLIGHT_GLOSSINESS},
};

uint32_t channelId(const std::string& name) {
    for (const auto& [n, id] : channelTable)
        if (name == n)
            return id;
    // CHANNEL_NONE marks an unknown name; loadOptions reports it with the list of known names.
    return ZephraUtils::CHANNEL_NONE;
}

std::string channelNames() {
    std::string s;
    for (const auto& [n, id] : channelTable)
        s += (s.empty() ? "" : ", ") + std::string(n);
    return s;
}

long long inRange(long long v, long long lo, long long hi, const std::string& where) {
    // Both bounds are inclusive: inRange(0, 1, 2, …) fails, while 1 and 2 pass.
    if (v < lo || v > hi)
        throw SceneError{where, "must be between " + std::to_string(lo) + " and " + std::to_string(hi)};
    return v;
}

class Loader {
public:
    // objects_ is held by reference, so the resolver must outlive the loader.
    Loader(std::string baseDir, double frame, const SceneObjectResolver& objects)
        : baseDir_(std::move(baseDir)), objects_(objects), frame_(frame) {}

    // The live object a {"object": NAME} entry names, of the given super class.
    ReferenceTarget* liveObject(Node& n, SClass_ID superClass, const char* kind) {
        const std::string name = n.requiredString("object");
        // Without a resolver, naming an object is an error whose text says it works only from a
        // script.
        ReferenceTarget* obj = objects_ ? objects_(name) : nullptr;
        if (!obj)
            throw SceneError{n.at("object"), objects_ ? "no object named '" + name + "'"
                                                      : "objects can only be named when rendering from a script"};
        // An object of the wrong super class, such as a material named where a map is wanted, is
        // rejected by name.
        if (obj->SuperClassID() != superClass)
            throw SceneError{n.at("object"), "'" + name + "' is not a " + kind};
        return obj;
    }

    void load(const json& root, Scene& scene) {
        Node top(root, "", time_);
        // The frame rate comes first: keys anywhere are counted in frames.
        if (const json* a = top.find("animation"))
            loadTimeline(Node(*a, "animation", time_), scene.timeline);
        // time_ takes the timeline's rate whether or not an animation block set one.
        time_.fps = scene.timeline.fps;
        time_.ticks = frameTicks(frame_, time_.fps);
        scene.frame = frame_;
        scene.time = TicksToSec(time_.ticks);
        // The render block's "time", read later, replaces this value.
        scene.options.time = scene.time; // a "time" in the render block overrides the frame's
        if (const json* c = top.find("camera"))
            loadCamera(Node(*c, "camera", time_), scene.camera);
        // Materials come before objects so materialOf can find named materials.
        if (const json* m = top.find("materials"))
            loadMaterials(*m, scene);
        // Objects are required; an empty array is accepted.
        const json* objects = top.find("objects");
        if (!objects)
            throw SceneError{"objects", "is missing"};
        if (!objects->is_array())
            throw SceneError{"objects", "must be an array"};
        for (size_t i = 0; i < objects->size(); ++i)
            scene.objects.push_back(loadObject(Node((*objects)[i], indexed("objects", i), time_), scene));
        if (const json* l = top.find("lights")) {
            if (!l->is_array())
                throw SceneError{"lights", "must be an array"};
            for (size_t i = 0; i < l->size(); ++i)
                scene.lights.push_back(loadLight(Node((*l)[i], indexed("lights", i), time_)));
        }
        if (const json* e = top.find("environment"))
            loadEnvironment(Node(*e, "environment", time_), scene.environment);
        if (const json* r = top.find("render"))
            loadOptions(Node(*r, "render", time_), scene.options);
        if (const json* o = top.find("output"))
            loadOutput(Node(*o, "output", time_), scene.output);
        // Only after every section is read can an unread top-level key be judged unknown.
        top.rejectUnknown();
        // Host objects and warnings reach the scene only when the whole load succeeds.
        scene.hostObjects = std::move(hostObjects_);
        scene.warnings = std::move(warnings_);
    }

    std::string resolve(const std::string& file) const {
        fs::path p(file);
        // Relative paths are joined to the scene's folder and normalised: with baseDir "scenes",
        // "../tex/a.png" becomes "tex/a.png".
        return p.is_absolute() ? p.string() : (fs::path(baseDir_) / p).lexically_normal().string();
    }

    std::shared_ptr<TextureMap> loadMap(Node& n) {
        // "object" without "map" selects a live host texture map, which is recorded for the render
        // to begin and end.
        if (n.has("object") && !n.has("map")) {
            auto* live = static_cast<Texmap*>(liveObject(n, TEXMAP_CLASS_ID, "texture map"));
            hostObjects_.push_back(live);
            return std::make_shared<HostTexmap>(live, false);
        }
        std::string kind = n.requiredString("map");
        float tu = 1, tv = 1;
        // Read with find(), so a keyed tiling evaluates to a two-number array and passes the same
        // check. Without the key, both tilings are 1.
        if (const json* t = n.find("tiling")) {
            if (!t->is_array() || t->size() != 2 || !(*t)[0].is_number() || !(*t)[1].is_number())
                throw SceneError{n.at("tiling"), "must be an array of two numbers"};
            tu = float((*t)[0].get<double>());
            tv = float((*t)[1].get<double>());
            if (!std::isfinite(tu) || !std::isfinite(tv))
                throw SceneError{n.at("tiling"), "must be finite numbers"};
        }
        if (kind == "checker") {
            Color c1 = n.color("color1", Color(0.9f));
            Color c2 = n.color("color2", Color(0.1f));
            return std::make_shared<CheckerMap>(c1, c2, tu, tv);
        }
        if (kind == "image") {
            std::string file = n.requiredString("file");
            std::string error;
            auto map = ImageMap::load(resolve(file), tu, tv, error);
            if (!map)
                throw SceneError{n.at("file"), "cannot read '" + file + "': " + error};
            return map;
        }
        // Any other kind is tried as a host texture map class; a null result means there is no
        // such class.
        if (Texmap* host = createHostTexmap(n, kind))
            return std::make_shared<HostTexmap>(host);
        throw SceneError{n.at("map"), "unknown texture map '" + kind +
                                          "' (known: checker, image, or a host texture map class such as Checker)"};
    }

    // A host object of the class named `className` and super class `superClass`,
    // with every other key of n set as one of its parameters; null when the
    // host has no such class.
    ReferenceTarget* createHostObject(Node& n, const std::string& className, SClass_ID superClass,
                                      std::initializer_list<const char*> reserved) {
        WStr wide = WStr::FromUTF8(className);
        ClassDesc* cd = ClassDirectory::GetInstance().FindClass(wide.data());
        // An unknown class, or one of another super class, returns null so the caller can report
        // its own error.
        if (!cd || cd->SuperClassID() != superClass)
            return nullptr;
        auto* obj = static_cast<ReferenceTarget*>(cd->Create(FALSE));
        if (!obj)
            throw SceneError{n.where(), "the host could not create a '" + className + "'"};
        // A failure while setting parameters deletes the new object before rethrowing, so it never
        // reaches hostObjects_.
        try {
            for (const std::string& key : n.keys()) {
                bool skip = false;
                // Reserved keys describe the entry itself (class, map, tint) and are read by the
                // caller, not passed as parameters.
                for (const char* r : reserved)
                    skip = skip || key == r;
                if (!skip)
                    setHostParam(obj, n, key, className);
            }
        } catch (...) {
            obj->DeleteMe();
            throw;
        }
        hostObjects_.push_back(obj);
        return obj;
    }

    // The map is brought up to date for the time the scene is rendered at.
    Texmap* createHostTexmap(Node& n, const std::string& className) {
        // "tint" is reserved because colorInput reads it as the map's multiplier.
        auto* map = static_cast<Texmap*>(createHostObject(n, className, TEXMAP_CLASS_ID, {"map", "tint"}));
        if (map) {
            Interval valid = FOREVER;
            // Update runs at the scene's ticks so the map is current for that frame; a bitmap's
            // read error becomes a warning rather than a failure.
            map->Update(time_.ticks, valid);
            // As hosts do, a render goes on without an image it cannot read,
            // but says which object is missing what.
            if (auto* bitmap = dynamic_cast<BitmapTex*>(map); bitmap && !bitmap->LastError().empty())
                warnings_.push_back(n.where() + " (" + className + "): " + bitmap->LastError());
        }
        return map;
    }

    // Keys become the parameter's own keys in its block (set in the host's
    // animate mode), so the object reads them at render time as it always does.
    void setHostParam(ReferenceTarget* obj, Node& n, const std::string& key, const std::string& className) {
        script::ParamRef ref;
        if (!script::findParam(obj, key, ref))
            throw SceneError{n.at(key), "is not a parameter of " + className};
        // raw() marks the key as read, so rejectUnknown does not report it.
        const json& v = *n.raw(key);
        const std::string where = n.at(key);
        if (ref.def->type & TYPE_TAB)
            throw SceneError{where, "tables cannot be set from scene files"};
        if (!isKeyed(v)) {
            // A plain value is set at time 0.
            setHostValue(ref, v, 0, where);
            return;
        }
        if (!ref.def->IsAnimatable())
            throw SceneError{where, "cannot be animated"};
        SceneKeys keys = parseKeys(v, where);
        // Animate mode stays on for this scope, so each SetValue becomes a key at its frame's
        // ticks, for example frameTicks(12, 24) for frame 12 at 24 fps.
        AnimateScope animate;
        for (size_t i = 0; i < keys.keys.size(); ++i)
            setHostValue(ref, *keys.values[i], frameTicks(keys.keys[i].frame, time_.fps), where);
    }

    void setHostValue(const script::ParamRef& ref, const json& v, TimeValue t, const std::string& where) {
        const ParamID id = ref.def->ID;
        IParamBlock2* pb = ref.pb;
        // Checks for an array of exactly count numbers and returns them as floats.
        auto numbers = [&](size_t count) {
            if (!v.is_array() || v.size() != count)
                throw SceneError{where, "must be an array of " + std::to_string(count) + " numbers"};
            std::vector<float> out;
            for (const json& x : v) {
                if (!x.is_number())
                    throw SceneError{where, "must be an array of " + std::to_string(count) + " numbers"};
                out.push_back(float(x.get<double>()));
            }
            return out;
        };
        BOOL ok = FALSE;
        switch (ref.def->type) {
        case TYPE_FLOAT: case TYPE_ANGLE: case TYPE_PCNT_FRAC: case TYPE_WORLD: case TYPE_DOUBLE:
            if (!v.is_number())
                throw SceneError{where, "must be a number"};
            // Every float-like parameter type is set through a float, doubles included.
            ok = pb->SetValue(id, t, float(v.get<double>()));
            break;
        case TYPE_INT: case TYPE_TIMEVALUE:
            if (!v.is_number_integer())
                throw SceneError{where, "must be a whole number"};
            ok = pb->SetValue(id, t, int(v.get<long long>()));
            break;
        case TYPE_BOOL:
            if (!v.is_boolean())
                throw SceneError{where, "must be true or false"};
            ok = pb->SetValue(id, t, v.get<bool>() ? 1 : 0);
            break;
        case TYPE_RGBA: {
            auto c = numbers(3);
            ok = pb->SetValue(id, t, ::Color(c[0], c[1], c[2]));
            break;
        }
        case TYPE_FRGBA: {
            auto c = numbers(4);
            ok = pb->SetValue(id, t, AColor(c[0], c[1], c[2], c[3]));
            break;
        }
        case TYPE_POINT3: {
            auto c = numbers(3);
            ok = pb->SetValue(id, t, Point3(c[0], c[1], c[2]));
            break;
        }
        case TYPE_POINT4: {
            auto c = numbers(4);
            ok = pb->SetValue(id, t, Point4(c[0], c[1], c[2], c[3]));
            break;
        }
        case TYPE_POINT2: {
            auto c = numbers(2);
            ok = pb->SetValue(id, t, Point2(c[0], c[1]));
            break;
        }
        case TYPE_STRING: case TYPE_FILENAME: {
            if (!v.is_string())
                throw SceneError{where, "must be a string"};
            std::string s = v.get<std::string>();
            // File names are resolved against the scene's folder; an empty name stays empty.
            if (ref.def->type == TYPE_FILENAME && !s.empty())
                s = resolve(s);
            ok = pb->SetValue(id, t, WStr::FromUTF8(s).data());
            break;
        }
        case TYPE_TEXMAP: {
            // A map parameter's value is itself a map entry: either a live object or a host map
            // class with its own parameters.
            Node mapNode(v, where, time_);
            if (mapNode.has("object") && !mapNode.has("map")) {
                ok = pb->SetValue(id, 0, static_cast<Texmap*>(liveObject(mapNode, TEXMAP_CLASS_ID, "texture map")));
                mapNode.rejectUnknown();
                break;
            }
            std::string kind = mapNode.requiredString("map");
            Texmap* map = createHostTexmap(mapNode, kind);
            if (!map)
                throw SceneError{mapNode.at("map"), "'" + kind + "' is not a host texture map class"};
            ok = pb->SetValue(id, t, map);
            if (!ok)
                map->DeleteMe();
            break;
        }
        default:
            throw SceneError{where, "parameters of this kind cannot be set from scene files"};
        }
        // The parameter block refused the value.
        if (!ok)
            throw SceneError{where, "value out of range"};
    }

private:
    void loadTimeline(Node n, Timeline& t) {
        t.fps = n.number("fps", t.fps);
        // The test is written so that NaN also fails it; the rate must lie in (0, 1000].
        if (!(t.fps > 0 && t.fps <= 1000))
            throw SceneError{n.at("fps"), "must be more than 0 and at most 1000 frames per second"};
        // The frame range is read raw, so it cannot be keyed.
        if (const json* f = n.raw("frames")) {
            if (!f->is_array() || f->size() != 2 || !(*f)[0].is_number_integer() || !(*f)[1].is_number_integer())
                throw SceneError{n.at("frames"), "must be [first, last], two whole numbers"};
            long long first = (*f)[0].get<long long>(), last = (*f)[1].get<long long>();
            if (first > last)
                throw SceneError{n.at("frames"), "the first frame must not come after the last"};
            if (first < 0 || last > 9999999)
                throw SceneError{n.at("frames"), "frames must be between 0 and 9999999"};
            t.hasRange = true;
            t.first = int(first);
            t.last = int(last);
        }
        n.rejectUnknown();
    }

    void loadCamera(Node n, CameraDesc& cam) {
        cam.position = n.vector("position", cam.position);
        cam.target = n.vector("target", cam.target);
        cam.up = n.vector("up", cam.up);
        cam.fov = float(n.number("fov", cam.fov));
        if (!(cam.fov > 0 && cam.fov < 180))
            throw SceneError{n.at("fov"), "must be between 0 and 180 degrees"};
        if (const json* r = n.find("resolution")) {
            if (!r->is_array() || r->size() != 2 || !(*r)[0].is_number_integer() || !(*r)[1].is_number_integer())
                throw SceneError{n.at("resolution"), "must be an array of two whole numbers"};
            long long w = (*r)[0].get<long long>(), h = (*r)[1].get<long long>();
            if (w <= 0 || h <= 0)
                throw SceneError{n.at("resolution"), "must be positive"};
            // Each side must lie in 1..16384.
            if (w > 16384 || h > 16384)
                throw SceneError{n.at("resolution"), "must be at most 16384 in each direction"};
            cam.width = int(w);
            cam.height = int(h);
        }
        Vector forward = cam.target - cam.position;
        // A zero viewing direction or an up vector parallel to it would leave the camera's frame
        // undefined.
        if (forward.lengthSqr() == 0)
            throw SceneError{n.at("target"), "must differ from the position"};
        if (ZephraUtils::cross(forward, cam.up).lengthSqr() == 0)
            throw SceneError{n.at("up"), "must not be parallel to the viewing direction"};
        n.rejectUnknown();
    }

    void loadMaterials(const json& m, Scene& scene) {
        if (!m.is_object())
            throw SceneError{"materials", "must be an object of named materials"};
        // ordered_json keeps file order, so material indices follow the order the file lists them
        // in.
        for (auto it = m.begin(); it != m.end(); ++it) {
            // The name is registered before the material is built; any failure while building
            // aborts the whole load.
            materialIndex_[it.key()] = int(scene.materials.size());
            scene.materials.push_back(makeMaterial(it.value(), join("materials", it.key()), it.key()));
        }
    }

    MaterialSlot makeMaterial(const json& j, const std::string& where, std::string name);

    int materialOf(Node& n, Scene& scene) {
        const json* m = n.find("material");
        if (!m)
            throw SceneError{n.at("material"), "is missing"};
        // A string names a material from the materials block. An object is an inline material,
        // appended under its path as its name, such as "objects[1].material".
        if (m->is_string()) {
            auto it = materialIndex_.find(m->get<std::string>());
            if (it == materialIndex_.end())
                throw SceneError{n.at("material"), "no material named '" + m->get<std::string>() + "'"};
            return it->second;
        }
        scene.materials.push_back(makeMaterial(*m, n.at("material"), n.at("material")));
        return int(scene.materials.size()) - 1;
    }

    ObjectDesc loadObject(Node n, Scene& scene) {
        ObjectDesc o;
        // An unnamed object takes its path, for example "objects[0]".
        o.name = n.string("name", n.where());
        std::string shape = n.requiredString("shape");
        if (shape == "sphere") {
            o.shape = ShapeKind::Sphere;
            o.center = n.vector("center", {});
            o.radius = float(positive(n.number("radius", 1.0), n.at("radius")));
        } else if (shape == "plane") {
            o.shape = ShapeKind::Plane;
            o.center = n.vector("center", {});
            o.normal = n.vector("normal", {0, 1, 0});
            if (o.normal.lengthSqr() == 0)
                throw SceneError{n.at("normal"), "must not be zero"};
            // A non-zero normal is normalised here; planeAxes relies on a unit normal.
            o.normal = ZephraUtils::normalize(o.normal);
            o.size = float(positive(n.number("size", 100.0), n.at("size")));
        } else if (shape == "mesh") {
            o.shape = ShapeKind::Mesh;
            o.meshPath = n.requiredString("file");
            o.translate = n.vector("translate", {});
            o.scale = float(positive(n.number("scale", 1.0), n.at("scale")));
            std::string error;
            // The mesh file is read at load time; any read error aborts the load with the file's
            // name.
            o.mesh = loadObjMesh(resolve(o.meshPath), error);
            if (!o.mesh)
                throw SceneError{n.at("file"), "cannot read '" + o.meshPath + "': " + error};
        } else {
            throw SceneError{n.at("shape"), "unknown shape '" + shape + "' (known: sphere, plane, mesh)"};
        }
        // Every object must have a material.
        o.material = materialOf(n, scene);
        o.uvChannel = int(inRange(n.integer("uv_channel", 1), 1, 2, n.at("uv_channel")));
        n.rejectUnknown();
        return o;
    }

    LightDesc loadLight(Node n) {
        LightDesc l;
        std::string type = n.requiredString("type");
        if (type == "point") {
            l.kind = LightKind::Point;
            l.position = n.requiredVector("position");
        } else if (type == "rect") {
            l.kind = LightKind::Rect;
            l.position = n.requiredVector("center");
            l.edgeU = n.vector("edge_u", l.edgeU);
            l.edgeV = n.vector("edge_v", l.edgeV);
            // A zero cross product catches a zero edge and parallel edges alike.
            if (ZephraUtils::cross(l.edgeU, l.edgeV).lengthSqr() == 0)
                throw SceneError{n.at("edge_v"), "must not be zero or parallel to edge_u"};
        } else {
            throw SceneError{n.at("type"), "unknown light type '" + type + "' (known: point, rect)"};
        }
        l.color = n.color("color", l.color);
        l.intensity = float(n.number("intensity", l.intensity));
        if (l.intensity < 0)
            throw SceneError{n.at("intensity"), "must not be negative"};
        n.rejectUnknown();
        return l;
    }

    void loadEnvironment(Node n, EnvironmentDesc& env) {
        env.color = n.color("color", env.color);
        env.intensity = float(n.number("intensity", env.intensity));
        if (env.intensity < 0)
            throw SceneError{n.at("intensity"), "must not be negative"};
        if (n.has("image")) {
            std::string file = n.string("image", "");
            std::string error;
            env.image = ImageMap::load(resolve(file), 1, 1, error);
            if (!env.image)
                throw SceneError{n.at("image"), "cannot read '" + file + "': " + error};
        }
        n.rejectUnknown();
    }

    void loadOptions(Node n, RenderOptions& o) {
        o.spp = int(inRange(n.integer("spp", o.spp), 1, 1 << 20, n.at("spp")));
        o.maxDepth = int(inRange(n.integer("max_depth", o.maxDepth), 0, 64, n.at("max_depth")));
        o.threads = int(inRange(n.integer("threads", o.threads), 0, 1024, n.at("threads")));
        // The default is 0, not the current o.seed; negative values are rejected before the cast
        // to unsigned.
        long long seed = n.integer("seed", 0);
        if (seed < 0)
            throw SceneError{n.at("seed"), "must not be negative"};
        o.seed = uint64_t(seed);
        o.tileSize = int(inRange(n.integer("tile_size", o.tileSize), 1, 4096, n.at("tile_size")));
        o.clamp = float(n.number("clamp", 0.0));
        if (o.clamp < 0)
            throw SceneError{n.at("clamp"), "must not be negative"};
        o.time = n.number("time", o.time);
        o.materialEditor = n.boolean("material_editor", o.materialEditor);
        if (const json* c = n.find("channels")) {
            if (!c->is_array())
                throw SceneError{n.at("channels"), "must be an array of channel names"};
            for (size_t i = 0; i < c->size(); ++i) {
                std::string where = indexed(n.at("channels"), i);
                if (!(*c)[i].is_string())
                    throw SceneError{where, "must be a channel name"};
                std::string name = (*c)[i].get<std::string>();
                uint32_t id = channelId(name);
                if (id == ZephraUtils::CHANNEL_NONE)
                    throw SceneError{where, "unknown channel '" + name + "' (known: " + channelNames() + ")"};
                // A channel may appear only once; duplicates are found by id.
                for (const auto& [known, knownId] : o.channels)
                    if (knownId == id)
                        throw SceneError{where, "channel '" + name + "' is already listed"};
                o.channels.emplace_back(name, id);
            }
        }
        n.rejectUnknown();
    }

    void loadOutput(Node n, OutputDesc& out) {
        out.path = n.string("path", out.path);
        out.format = n.string("format", "");
        // Unknown keys are rejected before the path check, which may fill in out.format. The
        // check's error is placed at "format" when one was given, otherwise at "path".
        n.rejectUnknown();
        std::string error = checkOutput(out);
        if (!error.empty())
            throw SceneError{n.at(out.format.empty() ? "path" : "format"), error};
    }

    std::string baseDir_;
    const SceneObjectResolver& objects_;
    double frame_;
    SceneTime time_;
    std::map<std::string, int> materialIndex_;
    std::vector<ReferenceTarget*> hostObjects_;
    std::vector<std::string> warnings_;
    friend class SceneParams;

public:
    static std::string checkOutput(OutputDesc& out);
};

// MaterialParams over one material's JSON object.
class SceneParams final : public MaterialParams {
public:
    SceneParams(Loader& loader, Node& node) : loader_(loader), n_(node) {}

    float number(std::string_view key, float def) override { return float(n_.number(key, def)); }
    // Values outside the 32-bit int range are rejected before narrowing.
    int integer(std::string_view key, int def) override {
        long long v = n_.integer(key, def);
        return int(inRange(v, -(1ll << 31), (1ll << 31) - 1, n_.at(key)));
    }
    bool boolean(std::string_view key, bool def) override { return n_.boolean(key, def); }
    Color color(std::string_view key, Color def) override { return n_.color(key, def); }
    std::string string(std::string_view key, std::string_view def) override { return n_.string(key, def); }
    ColorInput colorInput(std::string_view key, Color def) override {
        // An object value describes a map with its "tint" (default 1). Any other value, keyed ones
        // included after evaluation, is a plain colour.
        const json* v = n_.has(key) ? n_.find(key) : nullptr;
        if (!v || !v->is_object())
            return {n_.color(key, def), nullptr};
        Node mapNode(*v, n_.at(key), n_.time());
        ColorInput in;
        in.value = mapNode.color("tint", Color(1.0f));
        in.map = loader_.loadMap(mapNode);
        mapNode.rejectUnknown();
        return in;
    }
    // Factory-reported problems become SceneErrors at the key's path, like any other check.
    void fail(std::string_view key, std::string_view message) override {
        throw SceneError{n_.at(key), std::string(message)};
    }

private:
    Loader& loader_;
    Node& n_;
};

MaterialSlot Loader::makeMaterial(const json& j, const std::string& where, std::string name) {
    Node n(j, where, time_);
    MaterialSlot slot;
    slot.name = std::move(name);
    // Three routes: a live host material, a registered material class, or a host material class
    // with parameters.
    if (n.has("object") && !n.has("class")) {
        auto* mtl = static_cast<Mtl*>(liveObject(n, MATERIAL_CLASS_ID, "material"));
        // A material that does not offer this interface cannot be shaded by the renderer and is
        // rejected.
        auto* native = static_cast<ZephraUtils::ZephraRenderMtl*>(mtl->GetInterface(ZephraUtils::ZEPHRA_RENDER_MTL_ID));
        if (!native)
            throw SceneError{n.at("object"), "'" + n.string("object", "") + "' is a material the renderer cannot shade"};
        slot.className = "object";
        slot.material = std::make_unique<HostMaterial>(mtl, native, false);
        hostObjects_.push_back(mtl);
        n.rejectUnknown();
        return slot;
    }
    slot.className = n.requiredString("class");
    const MaterialFactory* factory = findMaterialClass(slot.className);
    if (!factory) {
        // The factory lookup comes first, so a registered class name takes precedence over a host
        // class of the same name.
        if (ReferenceTarget* obj = createHostObject(n, slot.className, MATERIAL_CLASS_ID, {"class"})) {
            auto* mtl = static_cast<Mtl*>(obj);
            auto* native = static_cast<ZephraUtils::ZephraRenderMtl*>(mtl->GetInterface(ZephraUtils::ZEPHRA_RENDER_MTL_ID));
            if (!native) {
                mtl->DeleteMe();
                throw SceneError{n.at("class"), "'" + slot.className + "' is a host material the renderer cannot shade"};
            }
            slot.material = std::make_unique<HostMaterial>(mtl, native);
            n.rejectUnknown();
            return slot;
        }
        std::string known;
        for (const std::string& k : materialClassNames())
            known += (known.empty() ? "" : ", ") + k;
        throw SceneError{n.at("class"), "unknown material class '" + slot.className + "' (known: " +
                                            (known.empty() ? "none registered" : known) +
                                            ", or a host material class)"};
    }
    // The factory reads its parameters through the node, so anything it does not read is reported
    // by rejectUnknown.
    SceneParams params(*this, n);
    slot.material = (*factory)(params);
    if (!slot.material)
        throw SceneError{n.at("class"), "material class '" + slot.className + "' could not be created"};
    n.rejectUnknown();
    return slot;
}

std::string Loader::checkOutput(OutputDesc& out) {
    // Only image files are written: the format must match the file's extension.
    std::string ext = fs::path(out.path).extension().string();
    // The extension is compared in lower case, but the format is not: "out/Frame.EXR" with no
    // format gives "exr", while format "PNG" is rejected as unknown.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (out.path.empty())
        return "the output path is empty";
    if (ext != ".png" && ext != ".exr")
        return "the output file must end in .png or .exr";
    if (out.format.empty())
        out.format = ext.substr(1);
    if (out.format != "png" && out.format != "exr")
        return "unknown format '" + out.format + "' (known: png, exr)";
    // A format that disagrees with the extension fails: format "png" with "a.exr".
    if ("." + out.format != ext)
        return "format '" + out.format + "' does not match the file name '" + out.path + "'";
    return {};
}

// Counts bytes, not characters, from 1:1; a byte past the end stops at the end of the text. In
// "{\n  x", byte 4 gives "2:3".
std::string lineColumn(const std::string& text, size_t byte) {
    size_t line = 1, col = 1;
    for (size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return std::to_string(line) + ":" + std::to_string(col);
}

} // namespace

// This may fill in out.format from the extension, as it does during loading.
std::string checkOutputPath(OutputDesc& out) { return Loader::checkOutput(out); }

std::optional<Scene> parseScene(const std::string& text, const std::string& baseDir,
                                const std::string& displayName, std::string& error, double frame,
                                const SceneObjectResolver& objects) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        // nlohmann's text starts with its own prefix; keep the part after "parse error".
        std::string what = e.what();
        // The detail kept starts at "syntax error…", dropping nlohmann's prefix and position text,
        // since the line and column are given separately.
        auto pos = what.find(": syntax error");
        std::string detail = pos == std::string::npos ? what : what.substr(pos + 2);
        // The location uses one less than e.byte, never below zero.
        error = displayName + ":" + lineColumn(text, e.byte > 0 ? e.byte - 1 : 0) + ": invalid JSON: " + detail;
        return std::nullopt;
    } catch (const json::exception& e) {
        // A number too large for a double, for one; the text after nlohmann's
        // "[json.exception...] " prefix names it.
        std::string what = e.what();
        auto pos = what.find("] ");
        error = displayName + ": invalid JSON: " + (pos == std::string::npos ? what : what.substr(pos + 2));
        return std::nullopt;
    }
    Scene scene;
    scene.path = displayName;
    try {
        // A fresh loader per parse, so material names, host objects and warnings never carry over
        // between scenes.
        Loader loader(baseDir, frame, objects);
        loader.load(root, scene);
    } catch (const SceneError& e) {
        // Errors take the form "name: path: message"; the path is left out when empty.
        error = displayName + ": " + (e.where.empty() ? "" : e.where + ": ") + e.message;
        return std::nullopt;
    }
    return scene;
}

std::optional<Scene> loadScene(const std::string& path, std::string& error, double frame,
                               const SceneObjectResolver& objects) {
    // The whole file is read as bytes, so lineColumn's byte offsets match what the parser saw.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the scene file";
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string base = fs::path(path).parent_path().string();
    // A bare file name has an empty parent; "." makes relative paths in it resolve against the
    // current folder.
    return parseScene(ss.str(), base.empty() ? "." : base, path, error, frame, objects);
}

} // namespace zosl::render
