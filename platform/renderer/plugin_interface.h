#pragma once
// Extension interfaces: objects of the renderer (instances, the render
// sequence, texture maps) offer optional interfaces, found by a numeric id.
#include "platform/renderer/color.h"
#include "platform/renderer/transform.h"

namespace ZephraUtils {

class ZephraContext;
class PluginInterface;

// Extension ids the renderer and its materials know.
enum ExtensionId : int {
    EXT_UVWGEN = 2014021801,               // UVWGenInterface served by texture maps
    EXT_MAPPED_SURFACE = 0x77780010,
    EXT_INSTANCE_TRANSFORM = 0x77915061,   // InstanceTransformInterface of a shaded instance
    EXT_HAIR_DIRECTION = 0x780cc575,
    EXT_EMISSION_SUPPRESSION = 2013042201, // EmissionSuppressionInterface of the render sequence
};

// An object that offers extension interfaces.
class PluginBase {
public:
    virtual ~PluginBase() = default;
    virtual PluginInterface* getInterface(int id) { (void)id; return nullptr; }
};

class PluginInterface {
public:
    virtual ~PluginInterface() = default;
    virtual int getInterfaceID() const = 0;
    virtual int getInterfaceVersion() const { return 0; }
    virtual const char* getInterfaceName() const = 0;
    // Asks `object` for the interface `id`; one that is found is attached to this one.
    virtual PluginInterface* queryInterface(PluginBase& object, int id);

    PluginInterface* attachedTo = nullptr;
};

// Texture coordinates a texture map computed for the current point ("EXT_UVWGEN").
class UVWGenInterface : public PluginInterface {
public:
    virtual Vector getUVW(const ZephraContext& rc, bool& ok) = 0;
    virtual Vector getDUVW(const ZephraContext& rc, bool& ok) = 0;
    // Transform from world directions to texture space at the point.
    virtual Transform getTangentFrame(const ZephraContext& rc, bool& ok) = 0;
    virtual int isViewDependent() const { return 0; }
};

// Where a shaded instance is: object-to-world transform and motion.
class InstanceTransformInterface : public PluginInterface {
public:
    int getInterfaceID() const override { return EXT_INSTANCE_TRANSFORM; }
    const char* getInterfaceName() const override { return "EXT_INSTANCE_TRANSFORM"; }
    virtual Vector transformVector(const Vector& v) const = 0;
    virtual VectorD transformPoint(const VectorD& p) const = 0;
    virtual Vector getVelocity() const { return {}; }
};

// The fibre direction of hair geometry at the shaded point.
class HairDirectionInterface : public PluginInterface {
public:
    int getInterfaceID() const override { return EXT_HAIR_DIRECTION; }
    const char* getInterfaceName() const override { return "EXT_HAIR_DIRECTION"; }
    virtual Vector getHairDirection(const ZephraContext& rc) const = 0;
};

// Set by the render sequence when emissive materials must not emit (e.g. a
// pass that counts lights separately).
class EmissionSuppressionInterface : public PluginInterface {
public:
    int getInterfaceID() const override { return EXT_EMISSION_SUPPRESSION; }
    const char* getInterfaceName() const override { return "EXT_EMISSION_SUPPRESSION"; }
    int suppressEmission = 0;
};

// Surface parameterisation of the hit: texture coordinates per mapping
// channel and their derivatives.
class UVWProvider {
public:
    virtual ~UVWProvider() = default;
    virtual Vector getUVW(const ZephraContext& rc, int channel) = 0;
    // dP/du, dP/dv, dP/dw of `channel` at the hit.
    virtual void getUVWDerivs(const ZephraContext& rc, int channel, Vector dP[3]) = 0;
    // Screen-space derivatives of the coordinates: d(uvw)/dx and d(uvw)/dy.
    virtual void getUVWScreenDerivs(const ZephraContext& rc, int channel, Vector& dx, Vector& dy) = 0;
};

} // namespace ZephraUtils
