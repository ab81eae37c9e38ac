#pragma once
// Pieces the shading-runtime tests share: an integrator whose tweaks are a
// plain list of named values, host maps with known answers, and shader files
// in a private folder.
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "osl/osl_integrator.h"
#include "platform/host/interval.h"
#include "platform/host/texmap.h"
#include "tweaks/parameter_iterator.h"

namespace osltest {

// One tweak as the binding sees it.
struct Value {
    std::string name;
    std::variant<int, float, std::array<float, 3>, std::string, ::Texmap*> value;
};

// The typed view of a fixed list of values; reads of the wrong kind fail as
// the tweak iterator's do.
class ListIterator final : public ParameterIterator {
public:
    explicit ListIterator(std::vector<Value> values) : values_(std::move(values)) {}
    bool next() override { return ++pos_ < int(values_.size()); }
    void reset() override { pos_ = -1; }
    int index() const override { return pos_; }
    SharedText name() const override { return values_[std::size_t(pos_)].name; }
    Expected<int> getInt() const override;
    Expected<int> getBool() const override { return getInt(); }
    Expected<float> getFloat() const override;
    Expected<double> getFloatAsDouble() const override;
    Expected<SharedText> getString() const override;
    Expected<::Texmap*> getSampler() const override;
    Expected<TexmapHandle> getSamplerHandle() const override;
    Expected<std::array<int, 2>> getInt2() const override { return ErrorCode(-1, "Not an int"); }
    Expected<std::array<int, 3>> getInt3() const override { return ErrorCode(-1, "Not an int"); }
    Expected<std::array<int, 4>> getInt4() const override { return ErrorCode(-1, "Not an int"); }
    Expected<std::array<int, 2>> getBool2() const override { return ErrorCode(-1, "Not an int"); }
    Expected<std::array<int, 3>> getBool3() const override { return ErrorCode(-1, "Not an int"); }
    Expected<std::array<int, 4>> getBool4() const override { return ErrorCode(-1, "Not an int"); }
    Expected<std::array<float, 2>> getFloat2() const override { return ErrorCode(-1, "Not a float2"); }
    Expected<std::array<float, 3>> getFloat3() const override;
    Expected<std::array<float, 4>> getFloat4() const override { return ErrorCode(-1, "Not a float4"); }

private:
    const Value& current() const { return values_[std::size_t(pos_)]; }
    std::vector<Value> values_;
    int pos_ = -1;
};

// An integrator over a list of values, collecting what it reports and logs.
class TestIntegrator : public OSLIntegrator {
public:
    explicit TestIntegrator(std::string name = "test") : name_(std::move(name)) {}
    OSL::RendererServices* getRendererServices() override { return &MaxRendererService::instance(); }
    std::string getName() override { return name_; }
    ParameterIterator* getParameterIterator() override { return iterator_.get(); }
    void reportError(const char* m) override { errors.push_back(m); }
    void reportWarning(const char* m) override { warnings.push_back(m); }
    void log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    std::string getPluginIncludeDir() override;

    void setValues(std::vector<Value> values) { iterator_ = std::make_unique<ListIterator>(std::move(values)); }
    // Sets the source, prepares one slot and builds.
    // Lists the shader's outputs as shader objects do, selects the first of
    // each kind and builds the group.
    void build(const std::string& path, int slots = 1);

    std::vector<std::string> errors, warnings, logs;

private:
    void listShaderOutputs();

    std::string name_;
    // No tweaks: the group gets the shader's layer with its defaults.
    std::unique_ptr<ListIterator> iterator_ = std::make_unique<ListIterator>(std::vector<Value>{});
};

// A host map answering one colour, or the coordinates it is looked up at.
class FixedTexmap final : public Texmap {
public:
    explicit FixedTexmap(AColor colour) : colour_(colour) {}
    AColor EvalColor(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext&) override { return {}; }
    void Update(TimeValue, Interval&) override {}
    void Reset() override {}
    Interval Validity(TimeValue) override { return FOREVER; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
    // Answers (u, v, 0.5) of the context's coordinates instead of the colour.
    bool echoCoordinates = false;

private:
    AColor colour_;
};

// Writes a file into the test program's private folder and returns its path.
std::string writeFile(const std::string& name, const std::string& text);

} // namespace osltest
