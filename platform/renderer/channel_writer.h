#pragma once
// ChannelWriter: where samplers put their share of the render channels at one
// shading point. ChannelBuffer is the renderer's own fixed-size writer; a
// sampler may put one on its stack (no heap) and merge it into the context's.
#include "platform/renderer/color.h"

#include <cstdint>

namespace ZephraUtils {

class ChannelWriter {
public:
    virtual ~ChannelWriter() = default;
    // Adds c to channel id; answers the weight the writer applied (1 when it kept the value).
    virtual float writeChannel(uint32_t id, const Color& c) = 0;
    // The stored colour of a channel that a sampler may update later (e.g. a
    // reflection filter); null when the writer does not keep that channel.
    virtual Color* getChannelColor(uint32_t id) = 0;
    // A new component of a layered material begins.
    virtual void beginComponent() = 0;
    // Adds everything written here into `target`.
    virtual void mergeInto(ChannelWriter& target) const = 0;
};

class ChannelBuffer final : public ChannelWriter {
public:
    static constexpr int capacity = 24;

    float writeChannel(uint32_t id, const Color& c) override;
    Color* getChannelColor(uint32_t id) override;
    void beginComponent() override { ++components_; }
    void mergeInto(ChannelWriter& target) const override;

    void reset() { count_ = 0; components_ = 0; }
    int count() const { return count_; }
    uint32_t idAt(int i) const { return ids_[i]; }
    const Color& colorAt(int i) const { return colors_[i]; }
    // Stored colour of id, black when it was never written.
    Color value(uint32_t id) const;
    int components() const { return components_; }

private:
    int find(uint32_t id) const;

    uint32_t ids_[capacity] = {};
    Color colors_[capacity];
    int count_ = 0;
    int components_ = 0;
};

} // namespace ZephraUtils
