#pragma once
// ObjectInstance: a scene object as the shading side sees it through the hit
// record. It places the object's own coordinates (those of mapping channel 2)
// in the world ("EXT_INSTANCE_TRANSFORM").
#include "platform/renderer/plugin_interface.h"
#include "platform/renderer/vector.h"

namespace zosl::render {

class ObjectInstance final : public ZephraUtils::PluginBase, public ZephraUtils::InstanceTransformInterface {
public:
    // World = object x scale + translate.
    ObjectInstance(float scale, const ZephraUtils::Vector& translate) : scale_(scale), translate_(translate) {}

    ZephraUtils::PluginInterface* getInterface(int id) override {
        return id == ZephraUtils::EXT_INSTANCE_TRANSFORM ? this : nullptr;
    }
    ZephraUtils::Vector transformVector(const ZephraUtils::Vector& v) const override { return v * scale_; }
    ZephraUtils::VectorD transformPoint(const ZephraUtils::VectorD& p) const override {
        return p * double(scale_) + translate_;
    }

private:
    float scale_;
    ZephraUtils::Vector translate_;
};

} // namespace zosl::render
