#pragma once
// Pinhole camera: primary rays with their direction differentials.
#include "platform/renderer/scene.h"

namespace zosl::render {

class Camera {
public:
    explicit Camera(const CameraDesc& desc);

    // Ray through image position (x, y) in pixels, (0, 0) the top-left corner.
    void generate(float x, float y, Vector& dir, Vector& dDdx, Vector& dDdy) const;
    const Vector& position() const { return pos_; }
    // Rows: right, up, backward (the camera looks down its -z axis).
    const Vector& right() const { return right_; }
    const Vector& up() const { return up_; }
    const Vector& forward() const { return forward_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    Vector direction(float x, float y) const;

    Vector pos_, forward_, right_, up_;
    float tanHalf_, aspect_;
    int width_, height_;
};

} // namespace zosl::render
