// Texture coordinates between shaders, host maps and the renderer: the
// adapters that report a shader's coordinates, the per-thread coordinate
// records the renderer reads, and the sampler that captures them.
#include <gtest/gtest.h>

#include "platform/renderer/plugin_interface.h"
#include "platform/renderer/zephra_interface.h"
#include "uvw/max_uvw_generator.h"
#include "uvw/uvw_adjustable.h"

using ZephraUtils::Vector;

namespace {

// A shade context with its own answers, to see what is forwarded.
class KnownContext final : public ShadeContext {
public:
    // Each answer is distinct, so the tests can tell a forwarded value from one the adapter makes
    // itself.
    Point3 UVW(int) override { return {9.0f, 9.0f, 9.0f}; }
    Point3 DUVW(int) override { return {0.5f, 0.25f, 0.0f}; }
    Point3 P() override { return {1.0f, 2.0f, 3.0f}; }
    Point3 OrigNormal() override { return {7.0f, 7.0f, 7.0f}; }
    BOOL InMtlEditor() override { return TRUE; }
};

// Surface derivatives given by the test.
class FixedDerivatives final : public ZephraUtils::UVWProvider {
public:
    // Zero coordinates and screen derivatives. Only getUVWDerivs hands back data, from rows.
    Vector getUVW(const ZephraUtils::ZephraContext&, int) override { return {}; }
    void getUVWDerivs(const ZephraUtils::ZephraContext&, int, Vector dP[3]) override {
        for (int i = 0; i < 3; ++i)
            dP[i] = rows[i];
    }
    void getUVWScreenDerivs(const ZephraUtils::ZephraContext&, int, Vector& dx, Vector& dy) override { dx = dy = {}; }
    Vector rows[3];
};

} // namespace

TEST(UVWAdjustable, ReportsTheShaderCoordinatesAndForwardsTheRest) {
    KnownContext host;
    // Wraps the host context with fixed coordinates 0.25, 0.75, 0.
    HostUVWAdjustable at(host, 0.25f, 0.75f, 0.0f);
    // Every channel, including 5, returns the fixed coordinates instead of the host's 9, 9, 9.
    for (int channel : {0, 1, 5})
        EXPECT_EQ(at.UVW(channel), Point3(0.25f, 0.75f, 0.0f)) << channel;
    EXPECT_EQ(at.DUVW(1), Point3(0.5f, 0.25f, 0.0f));
    EXPECT_EQ(at.P(), Point3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(at.InMtlEditor());
    // The host's own behaviour, not the wrapped context's.
    EXPECT_EQ(at.OrigNormal(), at.Normal());
    // The G-buffer id goes to the adapter's own output. The wrapped host context stays at 0.
    at.SetGBufferID(12);
    EXPECT_EQ(at.out.gbufId, 12);
    EXPECT_EQ(host.out.gbufId, 0);
}

TEST(UVWAdjustable, TheRendererSideIsStillTheRenderersContextButNeverCached) {
    ZephraUtils::ThreadData thread;
    thread.index = 2;
    ZephraUtils::ZephraInterface rc;
    rc.threadData = &thread;
    rc.cacheMode = 1;
    // Built over rc with its own fixed coordinates. The checks below show it still reports rc's
    // thread index 2.
    ZephraUVWAdjustable at(rc, 0.5f, 0.125f, 0.0f);
    // Asking for the renderer interface of the adapter yields the adapter itself, not rc.
    ZephraUtils::ZephraInterface* seen = ZephraUtils::ZephraInterface::fromShadeContext(at);
    ASSERT_EQ(seen, &at);
    EXPECT_EQ(seen->threadIndex(), 2);
    EXPECT_EQ(at.UVW(1), Point3(0.5f, 0.125f, 0.0f));
    // The adapter sets RAY_NO_CACHE on its own flags, while rc's flags stay clear even though
    // rc.cacheMode is 1.
    EXPECT_NE(at.rayFlags & ZephraUtils::RAY_NO_CACHE, 0u);
    EXPECT_EQ(rc.rayFlags & ZephraUtils::RAY_NO_CACHE, 0u);
    EXPECT_EQ(&at.renderContext(), static_cast<ZephraUtils::ZephraContext*>(&rc));
}

TEST(MaxUVWGenerator, RecordsPerThreadThatOnlyGrow) {
    MaxUVWGenerator gen;
    ZephraUtils::ThreadData thread;
    ZephraUtils::ZephraContext rc;
    rc.threadData = &thread;
    bool ok = true;
    // No array yet: zeros and not ok; writes do nothing.
    gen.setThreadRecord({1, 1, 1, 1}, 0);
    EXPECT_EQ(gen.getUVW(rc, ok), Vector());
    EXPECT_FALSE(ok);

    // Eight records, indices 0 to 7. Thread index 7 selects the last one.
    gen.resize(8);
    thread.index = 7;
    gen.setThreadRecord({0.25f, 0.5f, 0.0f, 0.0f}, 7);
    EXPECT_EQ(gen.getUVW(rc, ok), Vector(0.25f, 0.5f, 0.0f));
    EXPECT_TRUE(ok);
    // SampleFilter with a zero footprint stores zeros, and they are valid.
    EXPECT_EQ(gen.getDUVW(rc, ok), Vector());
    EXPECT_TRUE(ok);
    // Shrinking to 4 is ignored: the count stays 8 and record 7 keeps its value. Growing to 16
    // leaves record 7 reading zeros.
    gen.resize(4);
    EXPECT_EQ(gen.threadCount(), 8);
    EXPECT_EQ(gen.getUVW(rc, ok).x, 0.25f);
    gen.resize(16);
    EXPECT_EQ(gen.getUVW(rc, ok), Vector());
    // Indices -1 and 16 fall outside 0 to 15. Reads report not ok, and the writes must do nothing
    // harmful.
    for (int index : {-1, 16}) {
        thread.index = index;
        gen.getUVW(rc, ok);
        EXPECT_FALSE(ok) << index;
        gen.setThreadRecord({1, 1, 1, 1}, index);
    }
    EXPECT_EQ(gen.getInterfaceID(), ZephraUtils::EXT_UVWGEN);
    EXPECT_STREQ(gen.getInterfaceName(), "EXT_UVWGEN");
}

TEST(MaxUVWGenerator, TangentFrameInvertsTheNormalisedSurfaceDerivatives) {
    MaxUVWGenerator gen;
    FixedDerivatives provider;
    ZephraUtils::ZephraContext rc;
    bool ok = true;
    // With no coordinate provider on the context, no frame can be built and ok is false.
    gen.getTangentFrame(rc, ok);
    EXPECT_FALSE(ok);

    rc.uvwProvider = &provider;
    // Rows normalise to (1,0,0), (0,0,1) and (0,-1,0), a rotation. Its inverse is the transpose,
    // so entry [1][2] takes the -1 from [2][1] and entry [2][1] takes the 1 from [1][2].
    provider.rows[0] = {2, 0, 0};
    provider.rows[1] = {0, 0, 3};
    provider.rows[2] = {0, -1, 0};
    ZephraUtils::Transform frame = gen.getTangentFrame(rc, ok);
    ASSERT_TRUE(ok);
    // The inverse of a rotation is its transpose.
    EXPECT_FLOAT_EQ(frame.m.rows[1][2], -1.0f);
    EXPECT_FLOAT_EQ(frame.m.rows[2][1], 1.0f);
    EXPECT_FLOAT_EQ(frame.m.rows[0][0], 1.0f);

    // The third row is now parallel to the first, so the matrix is singular. The result is not ok
    // and comes back zeroed.
    provider.rows[2] = {4, 0, 0};
    frame = gen.getTangentFrame(rc, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(frame.m.rows[0], Vector());
}

TEST(ZephraOSLUVExtractor, StoresWhereTheMappingPutThePoint) {
    MaxUVWGenerator gen;
    gen.resize(4);
    bool extracted = true;
    // Construction resets the flag to false, whatever it held before.
    ZephraOSLUVExtractor extractor(gen, 3, extracted);
    EXPECT_FALSE(extracted);

    ShadeContext sc;
    // SampleFilter returns opaque black, stores u, v, du and dv in record 3 and sets the flag.
    EXPECT_EQ(extractor.SampleFilter(sc, 0.5f, 0.25f, 0.01f, 0.02f), AColor(0, 0, 0, 1));
    EXPECT_TRUE(extracted);
    EXPECT_EQ(gen.record(3)->dv, 0.02f);
    EXPECT_EQ(gen.record(0)->dv, 0.0f) << "only the named thread's record";

    // Plain Sample stores the point with a zero footprint, overwriting the earlier du.
    extractor.Sample(sc, 0.75f, 0.125f);
    EXPECT_EQ(gen.record(3)->u, 0.75f);
    EXPECT_EQ(gen.record(3)->du, 0.0f);
    EXPECT_EQ(extractor.SampleMono(sc, 0, 0), 0.0f);
}
