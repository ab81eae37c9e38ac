/*
 * Classifies a shade context as coming from the renderer or not, and picks a thread count. The
 * count is the frame's sequence count when there is one, otherwise the renderer's maximum, and
 * never below 1.
 */
#include "plugin/render_call.h"

#include "platform/host/maxtypes.h"
#include "platform/renderer/frame_data.h"
#include "platform/renderer/render_threads.h"
#include "platform/renderer/zephra_interface.h"

RenderCall detectRenderCall(ShadeContext& sc) {
    RenderCall call;
    if (sc.globContext)
        call.rc = ZephraUtils::ZephraInterface::fromShadeContext(sc);
    call.frame = call.rc ? call.rc->frameData : nullptr;
    if (call.frame && call.frame->sequenceData)
        call.threads = call.frame->sequenceData->threadCount;
    else
        call.threads = ZephraUtils::getMaxRenderThreads();
    // A zero or negative count would leave no thread slot, so it is raised to 1.
    if (call.threads < 1)
        call.threads = 1;
    return call;
}

int RenderCall::timeTicks() const { return frame ? SecToTicks(frame->time) : 0; }
