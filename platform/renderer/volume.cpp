#include "platform/renderer/volume.h"

#include "platform/renderer/channel_writer.h"
#include "platform/renderer/context.h"
#include "platform/renderer/render_channels.h"

namespace ZephraUtils {

// A clear medium: nothing is added along the segment and everything passes.
float ZephraVolume::shade(ZephraContext& rc) {
    rc.result = RayResult{};
    if (rc.channelWriter)
        return rc.channelWriter->writeChannel(CHANNEL_VOLUME, rc.result.color);
    return 1.0f;
}

float ZephraVolume::getIOR() { return 1.0f; }
float ZephraVolume::getDensity() { return 1.0f; }

} // namespace ZephraUtils
