#pragma once
// GLSLBSDFList: the shading models of one shading point, one per closure
// component, answering the renderer as a single layered sampler. Entries are
// layers: each passes on light through its transparency; a "transparent"
// closure sets the list's own transparency outright.
#include "shading/closure_params.h"
#include "shading/list_entry.h"

#include "platform/renderer/brdf_sampler.h"
#include "platform/renderer/bsdf_sampler.h"

namespace ZephraUtils {

class ZephraVolume;

class GLSLBSDFList : public BRDFSampler, public BSDFSampler {
public:
    static constexpr int kGrowthStep = 100;

    GLSLBSDFList() = default;
    GLSLBSDFList(const GLSLBSDFList&) = delete;
    GLSLBSDFList& operator=(const GLSLBSDFList&) = delete;
    ~GLSLBSDFList();

    // Back to an empty list (keeps the entry array's capacity).
    void reset(ZephraVolume* subsurfaceVolume, ZephraVolume* glassVolume);
    // Adds one model; the list transparency takes on the record's transparency.
    void append(ModelKind kind, BSDFSampler* bsdf, const ClosureParams& params, const Color& weight);
    void setTransparency(const Color& color, int isFinal);

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    const ListEntry& entry(int i) const { return entries_[i]; }
    const Color& listTransparency() const { return transparency_; }
    int components() const { return components_; }

    void markRefraction() { hasRefraction_ = 1; }
    void markGlassVolume() { hasGlassVolume_ = 1; }
    void markSubsurface() { hasSubsurface_ = 1; }
    ZephraVolume* subsurfaceVolume() const { return subsurfaceVolume_; }
    ZephraVolume* glassVolume() const { return glassVolume_; }

    // BRDFSampler
    Color getDiffuseResponse(Color& lightColor) override;
    Vector getDiffuseNormal(const ZephraContext& rc) override;
    Color getLightResponse(Color& lightColor) override;
    Color evaluate(const ZephraContext& rc, const Vector& direction, Color& lightColor, Color& origLightColor,
                   float probLight, int flags) override;
    void traceForward(ZephraContext& rc, int doDiffuse) override;
    int getNumSamples(const ZephraContext& rc, int doDiffuse) override;
    Color getTransparencyColor(const ZephraContext& rc) override;
    Color getColor(const ZephraContext& rc, const Color& c) override;
    Color getAlpha(const ZephraContext& rc, const Color& c) override;
    ZephraContext* getNewContext(const ZephraContext& rc, int& samplerID, int doDiffuse) override;
    float setupContext(const ZephraContext& rc, ZephraContext& nrc, float uc, int doDiffuse) override;
    RenderChannelsInfo* getRenderChannels() override;
    int getNumSubBRDFs() override;
    BRDFSampler* getSubBRDF(int index, Color& weight) override;
    Color getSelfIllumination(const ZephraContext& rc) override;

    // BSDFSampler
    BRDFSampler* getSideBRDF(int side) override;
    ZephraVolume* getVolume(const ZephraContext& rc) override;

private:
    Color passedOn(const Color& light, const Color& modelCopies) const;
    template <class Reply>
    Color layered(Color& light, Reply reply);
    void grow();

    int count_ = 0;
    int capacity_ = 0;
    ListEntry* entries_ = nullptr;
    int side_ = 0;
    int hasExplicitTransparency_ = 0;
    Color transparency_{1, 1, 1};
    int transparencyIsFinal_ = 1;
    int hasRefraction_ = 0;
    int components_ = 0;
    int hasSubsurface_ = 0;
    int hasGlassVolume_ = 0;
    ZephraVolume* subsurfaceVolume_ = nullptr;
    ZephraVolume* glassVolume_ = nullptr;
};

} // namespace ZephraUtils
