#pragma once
// PhongBSDF: a cosine-power lobe around the mirror direction.
#include "shading/glossy_bsdf_base.h"
#include "shading/tangent_frame.h"

namespace ZephraUtils {

class PhongBSDF : public GlossyBSDFBase {
public:
    static void setupModel(ShadingModelPools& pools, const ClosureParams& params, const Color& weight);
    void setup(const ShadingModelPools& pools, const ClosureParams& params);

    const Vector& mirrorDirection() const { return r_; }
    // The lobe's probability (2pi-normalised) of sampling L.
    float lobePdf(const Vector& toLight) const;
    // Density (2pi-normalised) of traced directions: a draw below the surface
    // is turned half a turn about R, so directions above whose turned partner
    // lies below are reached twice.
    float tracedPdf(const Vector& toLight) const;

protected:
    float highlight(const ZephraContext& rc, const Vector& toLight, float probLight) override;
    ZephraContext* spawnReflection(const ZephraContext& rc, int flags) override;
    bool sampleDirection(const ZephraContext& rc, ZephraContext& nrc, float uc, Vector& dir) override;

private:
    bool reachedTwice(const Vector& toLight) const;

    Vector r_;
    TangentFrame frame_;
    float grazing_ = 0.0f;
};

} // namespace ZephraUtils
