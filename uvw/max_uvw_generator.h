#pragma once
// The texture coordinates a shader object's own mapping produced for the point
// each render thread is shading, kept per thread. The renderer reads them
// through the "EXT_UVWGEN" extension; shader globals and the glossy models
// read them from here too.
#include <memory>
#include <vector>

#include "platform/host/mapsampler.h"
#include "platform/renderer/plugin_interface.h"

class ShadeContext;

// Coordinates of one call: where a mapping put the point, and its footprint.
struct UVWRecord {
    float u = 0, v = 0, du = 0, dv = 0;
};

class MaxUVWGenerator final : public ZephraUtils::UVWGenInterface {
public:
    static constexpr const char* kName = "EXT_UVWGEN";

    int getInterfaceID() const override { return ZephraUtils::EXT_UVWGEN; }
    int getInterfaceVersion() const override { return 0; }
    const char* getInterfaceName() const override { return kName; }
    ZephraUtils::PluginInterface* queryInterface(ZephraUtils::PluginBase& object, int id) override;
    ZephraUtils::Vector getUVW(const ZephraUtils::ZephraContext& rc, bool& ok) override;
    ZephraUtils::Vector getDUVW(const ZephraUtils::ZephraContext& rc, bool& ok) override;
    ZephraUtils::Transform getTangentFrame(const ZephraUtils::ZephraContext& rc, bool& ok) override;
    int isViewDependent() const override { return 0; }

    // Grows to `threads` records (zeroed); never shrinks. Earlier arrays stay
    // allocated until the generator goes, so a thread still holding one never
    // reads freed memory; grow only while no thread of this object shades.
    void resize(int threads);
    int threadCount() const { return count_; }
    // Ignored for an index out of range.
    void setThreadRecord(const UVWRecord& record, int thread);
    // The record of a thread, or null out of range.
    const UVWRecord* record(int thread) const;

private:
    int count_ = 0;
    UVWRecord* records_ = nullptr;
    std::vector<std::unique_ptr<UVWRecord[]>> arrays_;
};

// A sampler that only notes where a mapping put the point: handed to a UV
// generator before the shader runs, it stores the coordinates as the record
// of the render thread shading the point and marks that it was called.
class ZephraOSLUVExtractor final : public MapSampler {
public:
    ZephraOSLUVExtractor(MaxUVWGenerator& target, int thread, bool& extracted)
        : target_(target), thread_(thread), extracted_(extracted) {
        extracted_ = false;
    }
    AColor Sample(ShadeContext& sc, float u, float v) override;
    AColor SampleFilter(ShadeContext& sc, float u, float v, float du, float dv) override;
    void SetTileNumbers(int, int) override {}

private:
    MaxUVWGenerator& target_;
    int thread_;
    bool& extracted_;
};
