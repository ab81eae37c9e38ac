#pragma once
// BRDFSampler: one side of a surface's scattering, as the renderer asks about
// it. Models override what they answer; the rest keeps the defaults here.
#include "platform/renderer/color.h"
#include "platform/renderer/vector.h"

namespace ZephraUtils {

class RenderChannelsInfo;
class ZephraContext;

// evaluate() flag bits.
enum EvaluateFlags : int {
    EVAL_DIFFUSE = 1,
    EVAL_GLOSSY = 2,
};

class BRDFSampler {
public:
    // Operations in the renderer's order.
    virtual Color getDiffuseResponse(Color& lightColor);
    virtual Vector getDiffuseNormal(const ZephraContext& rc);
    virtual Color getLightResponse(Color& lightColor);
    // Reply for light of colour lightColor from unit `direction`; probLight is
    // the light sample's density x 2 pi (for multiple importance sampling).
    virtual Color evaluate(const ZephraContext& rc, const Vector& direction, Color& lightColor,
                           Color& origLightColor, float probLight, int flags);
    virtual void multiplyLight(float mult);
    virtual void lightFinished(int lightIndex);
    virtual int getUseIrradianceMap();
    // Result colour, transparency and alpha into rc; by default traces the
    // sampler's secondary rays (see the .cpp).
    virtual void traceForward(ZephraContext& rc, int doDiffuse);
    virtual int getNumSamples(const ZephraContext& rc, int doDiffuse);
    virtual Color getTransparencyColor(const ZephraContext& rc);
    virtual Color getColor(const ZephraContext& rc, const Color& c);
    virtual Color getAlpha(const ZephraContext& rc, const Color& c);
    virtual ZephraContext* getNewContext(const ZephraContext& rc, int& samplerID, int doDiffuse);
    virtual float setupContext(const ZephraContext& rc, ZephraContext& nrc, float uc, int doDiffuse);
    virtual RenderChannelsInfo* getRenderChannels();
    virtual int getNumSubBRDFs();
    virtual BRDFSampler* getSubBRDF(int index, Color& weight);
    virtual Color getSelfIllumination(const ZephraContext& rc);
    virtual void evalPdfs(const Vector& direction, float& pdfDiffuse, float& pdfGlossy, int flags);
    virtual BRDFSampler* chooseRandomSubBRDF(float& u, float& probability, Color& weight, int flags);

    // Helpers of the renderer core.
    // Number in [0, 1) for dimension `dim` of nrc's sample stream.
    static float getDMCParam(ZephraContext& nrc, int dim);
    // Lets the renderer adjust a layer transparency in place; returns non-zero when it changed it.
    static int adjustTransparency(const ZephraContext& rc, Color& transparency);
    // Moves the part of a reflection that the renderer treats as diffuse
    // lighting into giColor; returns non-zero when giColor received something.
    static int adjustReflectColorForGI(const ZephraContext& rc, Color& reflectColor, Color& giColor);
    // Direction differentials of nrc for a reflection of rc's ray into `dir`.
    static void setReflectDerivs(const ZephraContext& rc, ZephraContext& nrc, const Vector& dir,
                                 double minDist, double maxDist);

protected:
    BRDFSampler() = default;
    BRDFSampler(const BRDFSampler&) = default;
    BRDFSampler& operator=(const BRDFSampler&) = default;
    ~BRDFSampler() = default;
};

} // namespace ZephraUtils
