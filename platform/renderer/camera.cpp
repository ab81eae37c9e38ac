/*
 * Builds an orthonormal camera basis from position, target and up, then maps pixel positions onto
 * a plane one unit ahead. generate adds direction differentials as forward differences, one pixel
 * right and one pixel down.
 */
#include "platform/renderer/camera.h"

#include <cmath>
#include <numbers>

namespace zosl::render {

using ZephraUtils::cross;
using ZephraUtils::normalize;

Camera::Camera(const CameraDesc& d)
    : pos_(d.position), width_(d.width), height_(d.height) {
    forward_ = normalize(d.target - d.position);
    right_ = normalize(cross(forward_, d.up));
    up_ = cross(right_, forward_);
    // fov is in degrees and spans the vertical; the horizontal extent scales by aspect.
    tanHalf_ = std::tan(d.fov * 0.5f * std::numbers::pi_v<float> / 180.0f);
    aspect_ = float(d.width) / float(d.height);
}

Vector Camera::direction(float x, float y) const {
    // The pixel centre column x = width / 2 gives sx = 0, straight along forward.
    float sx = (2.0f * x / float(width_) - 1.0f) * aspect_ * tanHalf_;
    float sy = (1.0f - 2.0f * y / float(height_)) * tanHalf_;
    return normalize(forward_ + right_ * sx + up_ * sy);
}

void Camera::generate(float x, float y, Vector& dir, Vector& dDdx, Vector& dDdy) const {
    dir = direction(x, y);
    dDdx = direction(x + 1.0f, y) - dir;
    dDdy = direction(x, y + 1.0f) - dir;
}

} // namespace zosl::render
