/*
 * Defines the reflection and refraction channel sets, each listing the result, filter and raw
 * channel ids in that order.
 */
#include "platform/renderer/render_channels.h"

namespace ZephraUtils {

RenderChannelsInfo RenderChannelsInfo::reflectChannels{{CHANNEL_REFLECTION, CHANNEL_REFLECTION_FILTER,
                                                        CHANNEL_RAW_REFLECTION}};
RenderChannelsInfo RenderChannelsInfo::refractChannels{{CHANNEL_REFRACTION, CHANNEL_REFRACTION_FILTER,
                                                        CHANNEL_RAW_REFRACTION}};

} // namespace ZephraUtils
