#pragma once
// The colour a new material shows in the viewports: a random hue, with
// saturation and value each at least 0.5 so that it is never grey or dark.
#include "platform/host/color.h"

class Random;

// HSV (h in degrees [0, 360), s and v in [0, 1]) to RGB.
Color hsvToRgb(float h, float s, float v);
// Draws from `random`: h in [0, 360), s and v in [0.5, 1).
Color randomViewportColor(Random& random);
