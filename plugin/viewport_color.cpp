/*
 * Converts HSV to RGB by the six hue sectors and draws random viewport colours from the host's
 * generator.
 */
#include "plugin/viewport_color.h"

#include <cmath>

#include "platform/host/random.h"

Color hsvToRgb(float h, float s, float v) {
    if (s == 0.0f) return Color(v, v, v);
    const float sector = h / 60.0f;
    // At h = 360, i is 6 and f is 0, so the default case gives (v, p, p). That is the red of h =
    // 0, because t equals p when f is 0.
    const int i = int(std::floor(sector));
    const float f = sector - float(i);
    const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
    switch (i) {
    case 1: return Color(q, v, p);
    case 2: return Color(p, v, t);
    case 3: return Color(p, q, v);
    case 4: return Color(t, p, v);
    case 5: return Color(v, p, q);
    default: return Color(v, t, p);
    }
}

Color randomViewportColor(Random& random) {
    const float h = random.getf(360.0f);
    const float s = 0.5f + random.getf(0.5f);
    const float v = 0.5f + random.getf(0.5f);
    return hsvToRgb(h, s, v);
}
