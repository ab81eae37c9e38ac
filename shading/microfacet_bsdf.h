#pragma once
// MicrofacetBSDF: the shared frame of the half-vector lobes (Blinn, Ward,
// Cook-Torrance, GGX): anisotropy and its rotation stretch a tangent frame
// around the normal, and each model supplies its lobe through four operations.
#include "shading/glossy_bsdf_base.h"
#include "shading/microfacet_frame.h"

namespace ZephraUtils {

class MicrofacetBSDF : public GlossyBSDFBase {
public:
    // Draws L for the sample numbers; writes its probability and the weight
    // (value / probability) the traced ray carries.
    virtual Vector sampleLobe(float u1, float u2, const Vector& rayDir, float& pdf, float& weight) = 0;
    // The highlight value toward L (soft edge applied); returns its probability.
    virtual float evalLobe(const Vector& toLight, const Vector& rayDir, float& value) = 0;
    // The probability with which sampleLobe draws L.
    virtual float lobePdf(const Vector& toLight, const Vector& rayDir) = 0;
    virtual float glossinessToLobe(float glossiness) = 0;

    // Density (2pi-normalised) of the directions traced rays take: a draw
    // below the geometric normal is mirrored above it, so a direction above
    // collects its own probability and that of its mirror image.
    float tracedPdf(const Vector& toLight, const Vector& rayDir);

    const MicrofacetFrame& frame() const { return frame_; }
    float anisotropy() const { return anisotropy_; }

protected:
    MicrofacetBSDF() = default;
    ~MicrofacetBSDF() = default;

    // The common setup and the lobe frame; returns whether the lobe is live.
    bool setupMicrofacet(const ShadingModelPools& pools, const ClosureParams& params);
    // The value a traced ray toward L carries (before division by its probability).
    virtual float tracedValue(const Vector& toLight, const Vector& rayDir) = 0;

    float highlight(const ZephraContext& rc, const Vector& toLight, float probLight) override;
    ZephraContext* spawnReflection(const ZephraContext& rc, int flags) override;
    bool sampleDirection(const ZephraContext& rc, ZephraContext& nrc, float uc, Vector& dir) override;

    MicrofacetFrame frame_;
    float anisotropy_ = 0.0f;
    float rotation_ = 0.0f;

private:
    void buildFrame(const ClosureParams& params);
};

} // namespace ZephraUtils
