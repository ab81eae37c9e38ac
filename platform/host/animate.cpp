/*
 * Keeps animate mode as one process-wide flag that these three functions set and read.
 */
#include "platform/host/animate.h"

namespace {
BOOL animating = FALSE;
}

void AnimateOn() { animating = TRUE; }
void AnimateOff() { animating = FALSE; }
BOOL Animating() { return animating; }
