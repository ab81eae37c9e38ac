#pragma once

#include "platform/host/maxtypes.h"
#include "shadinglang/query/oslquery.h"
#include "tweaks/growable_array.h"
#include "tweaks/shared_text.h"
#include "tweaks/tweak_preset.h"
#include "tweaks/tweak_type.h"

class IParamBlock2;
class Texmap;

// One shader input exposed to the user: a typed value with a name, a help
// text and, further down the tree, presets and a label. The order of the
// virtual operations is part of the contract with the user interface and the
// scripting interface; keep it.
class Tweak {
public:
    static constexpr int kIntMin = -1000000000;
    static constexpr int kIntMax = 1000000000;

    virtual ~Tweak() = default;
    virtual TweakType getType() const = 0;
    virtual const SharedText& getName() const = 0;
    virtual const SharedText& getDisplayName() const = 0;
    virtual const SharedText& getDescription() const = 0;
    // Spinner limits of every tweak; per-parameter "min"/"max" only reach the
    // generated block's ranges.
    virtual int getIntMin() const { return kIntMin; }
    virtual int getIntMax() const { return kIntMax; }
    virtual float getFloatMin() const { return -1e9f; }
    virtual float getFloatMax() const { return 1e9f; }
    virtual const int* getBoolData() const { return nullptr; }
    virtual float getSpinnerScale() const { return -1.0f; } // automatic
    virtual void* getExtraData() const { return nullptr; }
    virtual const TweakPresetArray* getPresets() const { return nullptr; }
    virtual int getPresetIndex() const { return -1; }
    virtual void setPresetIndex(int) {}
    virtual int getComponentCount() const = 0;
    virtual void readFromParamBlock(IParamBlock2* block, ParamID paramId, TimeValue time) = 0;
    virtual void writeToParamBlock(IParamBlock2* block, ParamID paramId) const = 0;
    virtual int getValueKind() const = 0;
    virtual const int* getIntData() const = 0;
    virtual const float* getFloatData() const = 0;
    virtual ::Texmap* getTexmap() const = 0;
    virtual const SharedText& getStringValue() const = 0;
    virtual void* getExtraData2() const { return nullptr; }
};

// The fields every tweak has: type, name, help text and the value. The value
// is four 32-bit components (integers for bool and integer types, floats for
// float and colour types) or, for a texture-map tweak, a map pointer.
class TweakImpl : public Tweak {
public:
    union Value {
        int ints[4];
        float floats[4];
        ::Texmap* map;
    };

    TweakImpl() { value_.ints[0] = value_.ints[1] = value_.ints[2] = value_.ints[3] = 0; }
    TweakImpl(const TweakImpl&) = default;
    TweakImpl& operator=(const TweakImpl&) = default;
    ~TweakImpl() override = default;

    TweakType getType() const override { return type_; }
    const SharedText& getName() const override { return name_; }
    const SharedText& getDisplayName() const override { return name_; }
    const SharedText& getDescription() const override { return description_; }
    const int* getBoolData() const override { return value_.ints; }
    int getComponentCount() const override { return tweakComponentCount(type_); }
    void readFromParamBlock(IParamBlock2* block, ParamID paramId, TimeValue time) override;
    void writeToParamBlock(IParamBlock2* block, ParamID paramId) const override;
    int getValueKind() const override { return tweakValueKind(type_); }
    const int* getIntData() const override { return value_.ints; }
    const float* getFloatData() const override { return value_.floats; }
    ::Texmap* getTexmap() const override { return type_ == TweakType::Texmap ? value_.map : nullptr; }
    const SharedText& getStringValue() const override { return stringValue_; }

    // Writers for the owners of the value: the tweak builder, the dialog and scripting.
    void setType(TweakType type) { type_ = type; }
    void setName(const SharedText& name) { name_ = name; }
    void setDescription(const SharedText& text) { description_ = text; }
    int* intData() { return value_.ints; }
    float* floatData() { return value_.floats; }
    void setTexmap(::Texmap* map) { value_.map = map; }
    void setStringValue(const SharedText& text) { stringValue_ = text; }

private:
    TweakType type_ = TweakType::Unsupported;
    SharedText name_;
    SharedText description_;
    Value value_;
    SharedText stringValue_;
};

// Adds named presets: the choices of a drop-down widget, with the preset the
// shader default equals and the preset the current value equals.
class TweakWithPresets : public TweakImpl {
public:
    TweakWithPresets() : presets_(kPresetGrowthStep) {}
    TweakWithPresets(const TweakWithPresets&) = default;
    TweakWithPresets& operator=(const TweakWithPresets&) = default;
    ~TweakWithPresets() override = default;

    const TweakPresetArray* getPresets() const override { return &presets_; }
    int getPresetIndex() const override { return currentPresetIndex_; }
    void setPresetIndex(int index) override { currentPresetIndex_ = index; }

    int getDefaultPresetIndex() const { return defaultPresetIndex_; }

    // Replaces the presets with a copy of list unless list is empty, then
    // points both preset indices at the preset the value equals.
    void setPresets(const TweakPresetArray& list);

    // Index of the first preset whose value equals the given one, else -1.
    int findPresetInt(int value) const;
    int findPresetFloat(float value) const;
    int findPresetPointer(const void* value) const;
    int findPresetColor(const float* rgb) const;
    int findPresetAColor(const float* rgba) const;
    int findPresetIntTable(const int* values) const;
    int findPresetFloatTable(const float* values) const;

    // The lookup that matches this tweak's type, applied to its value.
    int findPresetForValue() const;

    // Also moves the current preset to the one a read bool, integer, float or
    // vector value equals.
    void readFromParamBlock(IParamBlock2* block, ParamID paramId, TimeValue time) override;

private:
    TweakPresetArray presets_;
    int defaultPresetIndex_ = -1;
    int currentPresetIndex_ = -1;
};

// The tweak of one OSL shader input; adds the label from the shader's
// metadata. The only tweak class that is instantiated.
class OSLTweak : public TweakWithPresets {
public:
    OSLTweak() = default;
    OSLTweak(const OSLTweak&) = default;
    OSLTweak& operator=(const OSLTweak&) = default;
    ~OSLTweak() override = default;

    const SharedText& getName() const override { return TweakImpl::getName(); }
    // The label when it has text, else the parameter name.
    const SharedText& getDisplayName() const override { return label_.empty() ? getName() : label_; }

    // Fills a default-constructed tweak from one shader parameter: name, help,
    // label, type and default value by the parameter's type and "widget", and
    // the presets of a "popup" or "mapper" widget.
    void buildFromParameter(const OSL::OSLQuery::Parameter& parameter);

    const SharedText& getLabel() const { return label_; }
    void setLabel(const SharedText& label) { label_ = label; }

private:
    SharedText label_;
};
