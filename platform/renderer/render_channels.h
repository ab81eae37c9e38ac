#pragma once
// Render channels: extra images (lighting, reflection, ...) that samplers fill
// through the context's ChannelWriter, by channel id.
#include <cstdint>

namespace ZephraUtils {

enum RenderChannelId : uint32_t {
    CHANNEL_VOLUME = 100,
    CHANNEL_DIFFUSE_FILTER = 101,
    CHANNEL_SELF_ILLUMINATION = 104,
    CHANNEL_LIGHTING = 108,
    CHANNEL_RAW_LIGHTING = 110,
    CHANNEL_REFLECTION = 111,
    CHANNEL_RAW_REFLECTION = 112,
    CHANNEL_REFRACTION = 113,
    CHANNEL_REFRACTION_FILTER = 114,
    CHANNEL_RAW_REFRACTION = 115,
    CHANNEL_GI = 129,
    CHANNEL_RAW_GI = 130,
    CHANNEL_REFLECTION_GLOSSINESS = 135,
    CHANNEL_HIGHLIGHT_GLOSSINESS = 136,
    CHANNEL_REFLECTION_FILTER = 139,
    CHANNEL_NONE = 0xFFFFFFFFu,
};

// The channels a tracing sampler writes: its result, its filter colour and the
// raw (unfiltered) colour, in that order; CHANNEL_NONE where there is none.
class RenderChannelsInfo {
public:
    uint32_t ids[3] = {CHANNEL_NONE, CHANNEL_NONE, CHANNEL_NONE};

    static RenderChannelsInfo reflectChannels;
    static RenderChannelsInfo refractChannels;
};

} // namespace ZephraUtils
