/*
 * Implements the scripting interface over a tweak manager. A script names a tweak by 1-based
 * number or by name, and resolveTweakIndex turns that into a 0-based index, which is also the
 * tweak's parameter id in the tweak block. readValue and writeValue convert between script
 * FPValues and the block's typed components, choosing the conversion from the tweak's type and
 * value kind. A successful set copies the block back into the Tweak object and, for tweaks with
 * presets, refreshes the preset choice. _dispatch_fn routes published function ids to these
 * methods, createTweakAccessorDesc publishes the matching descriptor, and failures are thrown as
 * TweakAccessorInterface::Error.
 */
#include "tweaks/tweak_accessor.h"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/host/paramblock.h"
#include "platform/host/texmap.h"

namespace {

// Every read and write in this file uses time 0, whatever time the dispatch call receives.
constexpr TimeValue kValueTime = 0;
// Largest component count a tweak value has (Point4 or AColor); Components and the conversion
// buffers in writeComponents are sized by it.
constexpr int kMaxComponents = 4;

// Marked noreturn so helpers such as numbersFor, writeValue and readValue may end in a raise
// instead of a return.
[[noreturn]] void raise(const MCHAR* text) { throw TweakAccessorInterface::Error(text); }

bool isString(const FPValue& v) { return v.type == TYPE_TSTR || v.type == TYPE_STRING || v.type == TYPE_FILENAME; }
bool isScalar(const FPValue& v) {
    return v.type == TYPE_BOOL || v.type == TYPE_INT || v.type == TYPE_FLOAT || v.type == TYPE_DOUBLE;
}
// Takes both the generic FPValue table type and any typed table type that is_tab reports.
bool isArray(const FPValue& v) { return v.type == TYPE_FPVALUE_TAB || is_tab(v.type); }
bool isColour(const FPValue& v) { return v.type == TYPE_COLOR || v.type == TYPE_ACOLOR; }

// TYPE_BOOL and TYPE_INT both fall to the default case and are read through the integer member i.
double scalarOf(const FPValue& v) {
    switch (v.type) {
    case TYPE_FLOAT: return double(v.f);
    case TYPE_DOUBLE: return v.d;
    default: return double(v.i);
    }
}

// The components a value gives a tweak, in order.
struct Components {
    // Number of valid entries in v, from 1 to kMaxComponents; entries past it stay 0.
    int count = 0;
    double v[kMaxComponents] = {0, 0, 0, 0};
};

// Reads n consecutive floats starting at the value's x member, so n must be at most 4.
Components vectorComponents(const FPValue& value, int n) {
    Components c;
    c.count = n;
    for (int j = 0; j < n; ++j)
        c.v[j] = double((&value.v.x)[j]);
    return c;
}

// The table must hold exactly n scalars; for a Float3 tweak #(1, 2.5, 4) gives 1.0, 2.5, 4.0,
// while a two-element table or one holding a string raises.
Components arrayComponents(const FPValue& value, int n) {
    if (!value.tab)
        raise(L"value: null tab");
    if (value.tab->Count() != n)
        raise(L"value: unmatched number of elements");
    Components c;
    c.count = n;
    for (int j = 0; j < n; ++j) {
        const FPValue& element = (*value.tab)[j];
        if (!isScalar(element))
            raise(L"value: unexpected argument type");
        c.v[j] = scalarOf(element);
    }
    return c;
}

// Integers truncate toward zero; a number no 32-bit integer can hold (NaN
// included) is refused before the conversion.
int toInt(double x) {
    // The upper test is "below INT_MAX + 1", so 2147483647.5 passes and truncates to INT_MAX,
    // while 2147483648.0 raises; NaN fails both comparisons and raises too.
    if (!(x >= double(std::numeric_limits<int>::min()) && x < double(std::numeric_limits<int>::max()) + 1.0))
        raise(L"value: unexpected argument type");
    return int(x);
}

// The error texts of the value kinds each tweak type accepts.
struct ValueRule {
    // Text raised when a value's kind does not fit the tweak type.
    const MCHAR* error;
    // Text used when the tweak has presets, so it also lists String, since a string may name a
    // preset.
    const MCHAR* errorWithPresets;
};

// The two texts differ only for Bool/Int/Float, Float3 and Color/AColor; every other type gets the
// same text twice.
ValueRule ruleFor(TweakType type) {
    switch (type) {
    case TweakType::Bool:
    case TweakType::Int:
    case TweakType::Float:
        return {L"Boolean, Integer, Float or Double expected", L"Boolean, Integer, Float, Double or String expected"};
    case TweakType::Bool2:
    case TweakType::Int2:
    case TweakType::Float2: {
        const MCHAR* text = L"Point2 or Array<2> of Boolean, Integer, Float or Double expected";
        return {text, text};
    }
    case TweakType::Bool3:
    case TweakType::Int3: {
        const MCHAR* text = L"Point3 or Array<3> of Boolean, Integer, Float or Double expected";
        return {text, text};
    }
    case TweakType::Float3:
        return {L"Point3, Color or Array<3> of Boolean, Integer, Float or Double expected",
                L"Point3, Color or Array<3> of Boolean, Integer, Float, Double or String expected"};
    case TweakType::Bool4:
    case TweakType::Int4: {
        const MCHAR* text = L"Point4 or Array<4> of Boolean, Integer, Float or Double expected";
        return {text, text};
    }
    case TweakType::Float4: {
        const MCHAR* text = L"Point4, Color or Array<4> of Boolean, Integer, Float or Double expected";
        return {text, text};
    }
    case TweakType::Color:
    case TweakType::AColor:
        return {L"Point3, Point4 or Color expected", L"Point3, Point4, Color or String expected"};
    case TweakType::Texmap:
        return {L"Map, undefined or null expected", L"Map, undefined or null expected"};
    case TweakType::String:
        return {L"String expected", L"String expected"};
    // Unknown types get the same text that writeValue raises for an unknown value kind.
    default:
        return {L"setTweak: unknown tweak type", L"setTweak: unknown tweak type"};
    }
}

// The point type that carries n components (Point2 .. Point4).
ParamType2 pointTypeOf(int n) { return n == 2 ? TYPE_POINT2 : n == 3 ? TYPE_POINT3 : TYPE_POINT4; }

// The numbers of a value for a bool, integer or float tweak of n components;
// raises the row's text for a kind the type does not take.
Components numbersFor(TweakType type, int n, const FPValue& value, const MCHAR* error) {
    // A single-component tweak takes only a plain scalar; a point or a one-element table is
    // refused.
    if (n == 1) {
        if (!isScalar(value))
            raise(error);
        Components c;
        c.count = 1;
        c.v[0] = scalarOf(value);
        return c;
    }
    // Only the point type of exactly n components is copied here; a Point3 given to a Float2 tweak
    // falls through to the array test and then raises.
    if (value.type == pointTypeOf(n))
        return vectorComponents(value, n);
    // Float3 and Float4 also take a colour; a colour without alpha gives an
    // opaque fourth component.
    if ((type == TweakType::Float3 || type == TweakType::Float4) && isColour(value)) {
        // For a Float4 given a Color, the fourth value read is replaced by 1.0, so Color(0.2, 0.4,
        // 0.6) gives 0.2, 0.4, 0.6, 1.0.
        Components c = vectorComponents(value, n);
        if (n == 4 && value.type == TYPE_COLOR)
            c.v[3] = 1.0;
        return c;
    }
    // Tables are tried after points and colours, so a table's size and element kinds are checked
    // only here.
    if (isArray(value))
        return arrayComponents(value, n);
    raise(error);
}

// Writes numbers into the components of parameter id; on a refused
// component the ones already written get their old values back.
template <class T, class Get, class Convert>
bool writeComponents(IParamBlock2* block, ParamID id, const Components& c, Get get, Convert convert) {
    // Every component is converted before anything is written, so a toInt refusal raises with the
    // block unchanged.
    T converted[kMaxComponents];
    for (int j = 0; j < c.count; ++j)
        converted[j] = convert(c.v[j]);
    // The current components are saved so that a partial write can be undone.
    T old[kMaxComponents];
    for (int j = 0; j < c.count; ++j)
        old[j] = get(j);
    for (int j = 0; j < c.count; ++j) {
        // When the block refuses component j, components 0 to j-1 are restored and false is
        // returned; j and later were never changed.
        if (!block->SetValue(id, kValueTime, converted[j], j)) {
            for (int k = 0; k < j; ++k)
                block->SetValue(id, kValueTime, old[k], k);
            return false;
        }
    }
    return true;
}

// Takes Color, AColor, Point3 or Point4. Only Point4 and AColor carry alpha, and the others give
// an AColor tweak an alpha of 1, while a Color tweak keeps only x, y and z.
bool writeColour(IParamBlock2* block, ParamID id, TweakType type, const FPValue& value, const MCHAR* error) {
    if (!isColour(value) && value.type != TYPE_POINT3 && value.type != TYPE_POINT4)
        raise(error);
    const bool hasAlpha = value.type == TYPE_POINT4 || value.type == TYPE_ACOLOR;
    if (type == TweakType::Color)
        return block->SetValue(id, kValueTime, Color(value.v.x, value.v.y, value.v.z)) != 0;
    return block->SetValue(id, kValueTime, AColor(value.v.x, value.v.y, value.v.z, hasAlpha ? value.v.w : 1.0f)) != 0;
}

// Writes value into the tweak's parameter, by the tweak's type. False when the
// block refuses it.
bool writeValue(IParamBlock2* block, ParamID id, const Tweak& tweak, const FPValue& value, bool withPresets) {
    // The tweak's type picks the error text, and its value kind picks the conversion path.
    const TweakType type = tweak.getType();
    const ValueRule rule = ruleFor(type);
    const MCHAR* error = withPresets ? rule.errorWithPresets : rule.error;
    const int n = tweak.getComponentCount();
    // Bool and BoolVector share one path that stores each component as 0 or 1 after truncation, so
    // 2.7 gives 1 and 0.9 gives 0.
    switch (static_cast<TweakValueKind>(tweak.getValueKind())) {
    case TweakValueKind::Bool:
    case TweakValueKind::BoolVector:
        return writeComponents<int>(
            block, id, numbersFor(type, n, value, error), [&](int j) { return block->GetInt(id, kValueTime, j); },
            [](double x) { return toInt(x) != 0 ? 1 : 0; });
    case TweakValueKind::Int:
        return writeComponents<int>(
            block, id, numbersFor(type, n, value, error), [&](int j) { return block->GetInt(id, kValueTime, j); },
            toInt);
    case TweakValueKind::Float:
        return writeComponents<float>(
            block, id, numbersFor(type, n, value, error), [&](int j) { return block->GetFloat(id, kValueTime, j); },
            [](double x) { return float(x); });
    case TweakValueKind::Color:
    case TweakValueKind::AColor:
        return writeColour(block, id, type, value, error);
    case TweakValueKind::Texmap:
        // Undefined clears the map slot by writing a null Texmap.
        if (value.IsUndefined())
            return block->SetValue(id, kValueTime, static_cast<Texmap*>(nullptr)) != 0;
        if (value.type != TYPE_TEXMAP)
            raise(error);
        return block->SetValue(id, kValueTime, value.map) != 0;
    case TweakValueKind::String:
        if (!isString(value))
            raise(error);
        return block->SetValue(id, kValueTime, value.s.data()) != 0;
    case TweakValueKind::None:
        break;
    }
    raise(L"setTweak: unknown tweak type");
}

// Builds an FPValue table of n elements, each made by make from values[j]; values must hold at
// least n entries.
FPValue arrayOf(int n, FPValue (*make)(int), const std::vector<int>& values) {
    auto table = std::make_shared<Tab<FPValue>>();
    for (int j = 0; j < n; ++j)
        table->push_back(make(values[std::size_t(j)]));
    return FPValue::Array(std::move(table));
}

// Converts block components back into script values by tweak type. Bool and int vectors become
// tables, float vectors become points of their size, an empty map reads as undefined and a null
// string as empty text.
FPValue readValue(IParamBlock2* block, ParamID id, const Tweak& tweak) {
    const int n = tweak.getComponentCount();
    auto ints = [&] {
        std::vector<int> v;
        for (int j = 0; j < n; ++j)
            v.push_back(block->GetInt(id, kValueTime, j));
        return v;
    };
    // Floats are gathered into a zeroed Point4 so that Float2 and Float3 can take its leading
    // members.
    auto floats = [&] {
        Point4 p(0, 0, 0, 0);
        for (int j = 0; j < n; ++j)
            (&p.x)[j] = block->GetFloat(id, kValueTime, j);
        return p;
    };
    switch (tweak.getType()) {
    case TweakType::Bool: return FPValue::Bool(block->GetInt(id, kValueTime) != 0);
    case TweakType::Int: return FPValue::Int(block->GetInt(id, kValueTime));
    case TweakType::Float: return FPValue::Float(block->GetFloat(id, kValueTime));
    case TweakType::Bool2:
    case TweakType::Bool3:
    case TweakType::Bool4: return arrayOf(n, [](int x) { return FPValue::Bool(x != 0); }, ints());
    case TweakType::Int2:
    case TweakType::Int3:
    case TweakType::Int4: return arrayOf(n, FPValue::Int, ints());
    case TweakType::Float2: { const Point4 p = floats(); return FPValue::FromPoint2(Point2(p.x, p.y)); }
    case TweakType::Float3: { const Point4 p = floats(); return FPValue::FromPoint3(Point3(p.x, p.y, p.z)); }
    case TweakType::Float4: return FPValue::FromPoint4(floats());
    case TweakType::Color: return FPValue::FromColor(block->GetColor(id, kValueTime));
    case TweakType::AColor: return FPValue::FromAColor(block->GetAColor(id, kValueTime));
    case TweakType::Texmap: {
        Texmap* map = block->GetTexmap(id, kValueTime);
        return map ? FPValue::FromTexmap(map) : FPValue::Undefined();
    }
    case TweakType::String: {
        const MCHAR* text = block->GetStr(id, kValueTime);
        return FPValue::String(text ? text : L"");
    }
    default: break;
    }
    raise(L"getTweak: unknown tweak type");
}

// Only a string-kind value with non-null text is accepted; anything else raises the same text load
// uses for an empty path.
const MCHAR* filePathOf(const FPValue& value) {
    if (!isString(value) || value.s.isNull())
        raise(L"filePath: file not specified");
    return value.s.data();
}

// A tweak without a preset array counts as having no presets.
int presetCount(const Tweak& tweak) {
    const TweakPresetArray* presets = tweak.getPresets();
    return presets ? presets->count() : 0;
}

} // namespace

// The TimeValue argument is ignored, because all access goes through time 0.
FPStatus TweakAccessorInterface::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) {
    // A call with fewer arguments than declared fails in the table's own
    // range check, as the host's dispatch does.
    FPParams none;
    FPParams& args = p ? *p : none;
    switch (fid) {
    case kGetTweak: result = getTweak(args[0]); return FPS_OK;
    case kSetTweak: result = FPValue::Bool(setTweak(args[0], args[1])); return FPS_OK;
    case kTweakCount: result = FPValue::Int(getTweakCount()); return FPS_OK;
    case kIsShaderLoaded: result = FPValue::Bool(isShaderLoaded()); return FPS_OK;
    case kLoad: result = FPValue::Bool(load(filePathOf(args[0]))); return FPS_OK;
    case kReload: result = FPValue::Bool(reload()); return FPS_OK;
    case kReset: result = FPValue::Bool(reset()); return FPS_OK;
    case kClear: result = FPValue::Bool(clear()); return FPS_OK;
    case kExport: {
        const MCHAR* path = filePathOf(args[0]);
        // compress is read from the argument's integer member; the descriptor gives it a default
        // of true.
        result = FPValue::Bool(exportShader(path, args[1].i != 0));
        return FPS_OK;
    }
    default: return FPS_NO_SUCH_FUNCTION;
    }
}

// Integer 3 gives index 2, while 0 and negative numbers give -1 and raise "tweak not found". A
// string is compared as UTF-8 with each tweak's name and the first match wins, and an empty string
// matches none. The tweak block must exist even when the index is valid.
int AbstractTweakAccessor::resolveTweakIndex(const FPValue& tweak) {
    int index = -1;
    if (tweak.type == TYPE_INT) {
        // Tweaks count from 1; anything below names none (and INT_MIN - 1 would overflow).
        index = tweak.i > 0 ? tweak.i - 1 : -1;
    } else if (isString(tweak)) {
        const std::string name = tweak.s.ToUTF8();
        for (int i = 0; !name.empty() && i < manager_.getTweakCount(); ++i)
            if (manager_.tweaks()[i].getName().str() == name) {
                index = i;
                break;
            }
    } else {
        raise(L"'tweak': Integer or String expected");
    }
    if (index < 0 || index >= manager_.getTweakCount())
        raise(L"'tweak': tweak not found");
    if (!manager_.tweakBlock())
        raise(L"no group exists");
    return index;
}

// Repeats the range and block checks because getTweakValue and setTweakValue take raw indices. The
// enumerator is freed on return, but the returned reference points into the manager's live list,
// so it is usable only until that list is rebuilt.
Tweak& AbstractTweakAccessor::tweakAt(int index) {
    if (index < 0 || index >= manager_.getTweakCount())
        raise(L"'tweak': tweak not found");
    if (!manager_.tweakBlock())
        raise(L"no group exists");
    std::unique_ptr<TweakEnumerator> cursor(manager_.createTweakEnumerator());
    if (!cursor)
        raise(L"no tweaks");
    if (!cursor->seek(index) || !cursor->current())
        raise(L"tweak with specified id not found");
    return *cursor->current();
}

FPValue AbstractTweakAccessor::getTweak(const FPValue& tweak) {
    FPValue value;
    getTweakValue(value, resolveTweakIndex(tweak));
    return value;
}

bool AbstractTweakAccessor::setTweak(const FPValue& tweak, const FPValue& value) {
    return setTweakValue(resolveTweakIndex(tweak), value);
}

void AbstractTweakAccessor::getTweakValue(FPValue& value, int index) {
    // The tweak's parameter id is its 0-based index in the list.
    value = readValue(manager_.tweakBlock(), ParamID(index), tweakAt(index));
}

// For a tweak with presets, a string value is taken as a preset label and that preset's stored
// value is written with the plain error text. Any other value is written directly, with the
// preset-aware text when presets exist.
bool AbstractTweakAccessor::setTweakValue(int index, const FPValue& value) {
    Tweak& tweak = tweakAt(index);
    IParamBlock2* block = manager_.tweakBlock();
    const ParamID id = ParamID(index);
    const bool withPresets = presetCount(tweak) > 0;

    bool written = false;
    if (withPresets && isString(value)) {
        const TweakPresetArray& presets = *tweak.getPresets();
        const std::string label = value.s.ToUTF8();
        int chosen = -1;
        // Labels compare as UTF-8, and the loop stops at the first match.
        for (int i = 0; i < presets.count() && chosen < 0; ++i)
            if (presets[i].label.str() == label)
                chosen = i;
        if (chosen < 0)
            raise(L"value: preset not found");
        written = writeValue(block, id, tweak, presets[chosen].value, false);
    } else {
        written = writeValue(block, id, tweak, value, withPresets);
    }
    // On refusal the Tweak object keeps its old contents, since it is refreshed only below.
    if (!written)
        return false;

    // The Tweak object is refreshed from the block only after a successful write, so it mirrors
    // what the block accepted.
    tweak.readFromParamBlock(block, id, kValueTime);
    if (withPresets) {
        // The preset index is recomputed from the value now held, whether it came from a preset
        // label or was given directly.
        if (auto* presetTweak = dynamic_cast<TweakWithPresets*>(&tweak))
            presetTweak->setPresetIndex(presetTweak->findPresetForValue());
        const ParamDef* def = block->FindParamDef(id);
        // The rollout is touched only while updatePresetControls_ is on and the parameter has at
        // least one control id; the first id is used.
        if (updatePresetControls_ && def && !def->ctrl_ids.empty())
            manager_.selectPresetInRollout(block, def->ctrl_ids.front(), tweak.getPresetIndex());
    }
    return true;
}

// Each value goes through getTweakValue, so a raise there ends the walk with the exception. The
// name pointer is only guaranteed for the duration of the visitor call.
void AbstractTweakAccessor::forEachTweakValue(const TweakVisitor& visitor) {
    for (int i = 0; i < manager_.getTweakCount(); ++i) {
        FPValue value;
        getTweakValue(value, i);
        if (!visitor(value, i, manager_.tweaks()[i].getName().str().c_str()))
            return;
    }
}

bool AbstractTweakAccessor::load(const MCHAR* path) {
    if (!path || !*path)
        raise(L"filePath: file not specified");
    // In Quick Shader mode the file is opened in the editor and the main block is not touched.
    if (manager_.isQuickShader())
        return openInQuickShader(path);
    IParamBlock2* main = manager_.mainBlock();
    if (!main)
        return false;
    // The path is stored in the main block's file parameter, and the result is then taken from
    // lastLoadSucceeded.
    main->SetValue(manager_.fileParamId(), kValueTime, path);
    return lastLoadSucceeded();
}

// reload passes mode 1 and reset passes mode 0. In Quick Shader mode both return false without
// reloading, and success also requires a loaded shader file type.
bool AbstractTweakAccessor::reloadWithMode(int mode) {
    if (manager_.isQuickShader())
        return false;
    manager_.reloadShader(mode);
    return manager_.getShaderFileType() != 0 && lastLoadSucceeded();
}

bool AbstractTweakAccessor::reload() { return reloadWithMode(1); }

bool AbstractTweakAccessor::reset() { return reloadWithMode(0); }

bool AbstractTweakAccessor::clear() {
    // Reports true whatever clearShader does.
    manager_.clearShader(0);
    return true;
}

bool AbstractTweakAccessor::exportShader(const MCHAR* path, bool) {
    if (!path || !*path)
        raise(L"filePath: file not specified");
    return manager_.copyShaderFile(path);
}

// Functions and properties are appended so each id matches the FunctionId enum. Both properties
// have no setter, and export's compress parameter defaults to true.
std::unique_ptr<FPInterfaceDesc> createTweakAccessorDesc(ClassDesc* owner) {
    using A = TweakAccessorInterface;
    auto desc = std::make_unique<FPInterfaceDesc>(A::kInterfaceId, L"TweakAccessor", 0, owner, FP_MIXIN);
    desc->AppendFunction(A::kGetTweak, L"getTweak", TYPE_FPVALUE, {FPParamDef(L"tweak", TYPE_FPVALUE)});
    desc->AppendFunction(A::kSetTweak, L"setTweak", TYPE_BOOL,
                         {FPParamDef(L"tweak", TYPE_FPVALUE), FPParamDef(L"value", TYPE_FPVALUE)});
    desc->AppendProperty(A::kTweakCount, FP_NO_FUNCTION, L"tweakCount", TYPE_INT);
    desc->AppendProperty(A::kIsShaderLoaded, FP_NO_FUNCTION, L"isShaderLoaded", TYPE_BOOL);
    desc->AppendFunction(A::kLoad, L"load", TYPE_BOOL, {FPParamDef(L"filePath", TYPE_FILENAME)});
    desc->AppendFunction(A::kReload, L"reload", TYPE_BOOL);
    desc->AppendFunction(A::kReset, L"reset", TYPE_BOOL);
    desc->AppendFunction(A::kClear, L"clear", TYPE_BOOL);
    desc->AppendFunction(A::kExport, L"export", TYPE_BOOL,
                         {FPParamDef(L"filePath", TYPE_FILENAME), FPParamDef(L"compress", TYPE_BOOL, FPValue::Bool(true))});
    return desc;
}
