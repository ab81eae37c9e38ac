#pragma once
// The most render threads any render of this process runs: what plug-ins size
// their per-thread storage for when they are called outside a render.

namespace ZephraUtils {

// At least the number of processors; raised by every render that uses more.
int getMaxRenderThreads();
// Raises the maximum to `threads` (it never falls).
void raiseMaxRenderThreads(int threads);

} // namespace ZephraUtils
