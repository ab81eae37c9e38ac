// The renderer services' answers: matrices and the camera, texture lookups and
// texture information by bound name, traced rays and the environment.
#include <gtest/gtest.h>

#include "osl/renderer_services.h"
#include "osl/texture_bindings.h"
#include "platform/renderer/render_sequence.h"
#include "platform/renderer/zephra_interface.h"
#include "shadinglang/runtime/shaderglobals.h"
#include "tests/osl/osl_test_support.h"

using namespace osltest;
using OIIO::ustring;

namespace {

// One process-wide instance is shared by every test here, so each test sets its execution state in
// a local scope.
MaxRendererService& services() { return MaxRendererService::instance(); }

// A scene of nothing but a coloured sky.
class Sky final : public ZephraUtils::RenderSequence {
public:
    // No ray ever hits, so trace reports false even when a render is present.
    int traceRay(ZephraUtils::ZephraContext&, int) override { return 0; }
    // The fixed sky colour (0.1, 0.2, 0.3) is what the environment lookups are expected to read
    // back.
    void computeEnvironment(ZephraUtils::ZephraContext& rc) override { rc.result.color = {0.1f, 0.2f, 0.3f}; }
    ZephraUtils::Color evalLight(const ZephraUtils::ZephraContext&, ZephraUtils::BRDFSampler&, int) override {
        return {};
    }
    ZephraUtils::ZephraContext* acquireContext(const ZephraUtils::ZephraContext&) override {
        // Hands out the single spare context while any remains and null once it is exhausted,
        // which lets a test force the no-context path.
        if (available == 0)
            return nullptr;
        --available;
        return &spare;
    }
    // Returning the context restores the count; the check that available is back at 1 shows every
    // acquired context was released.
    void releaseContext(ZephraUtils::ZephraContext*) override { ++available; }

    int available = 1;
    ZephraUtils::ZephraInterface spare;
};

} // namespace

TEST(RendererServices, MatricesByNameAndByTransform) {
    OSL::Matrix44 m;
    // World and object spaces and a null transform get no answer; only camera space and real
    // transforms do.
    EXPECT_FALSE(services().get_matrix(nullptr, m, ustring("world")));
    EXPECT_FALSE(services().get_matrix(nullptr, m, ustring("object")));
    EXPECT_FALSE(services().get_matrix(nullptr, m, OSL::TransformationPtr(nullptr)));
    // Nothing executing: "camera" is the identity both ways.
    ASSERT_TRUE(services().get_matrix(nullptr, m, ustring("camera")));
    EXPECT_EQ(m, OSL::Matrix44());
    ASSERT_TRUE(services().get_inverse_matrix(nullptr, m, ustring("camera")));
    EXPECT_EQ(m, OSL::Matrix44());

    ShaderTransform t;
    // The axes become the rows of the upper 3x3 and the translation the bottom row, with 0 in the
    // last column and 1 in the corner.
    t.axes[0][0] = 2;
    t.translation[1] = 5;
    ASSERT_TRUE(services().get_matrix(nullptr, m, &t));
    EXPECT_EQ(m[0][0], 2);
    EXPECT_EQ(m[3][1], 5);
    EXPECT_EQ(m[0][3], 0);
    EXPECT_EQ(m[3][3], 1);
    ASSERT_TRUE(services().get_inverse_matrix(nullptr, m, &t));
    // The inverse undoes each part: the x scale 2 becomes 0.5 and the y shift 5 becomes -5.
    EXPECT_FLOAT_EQ(m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(m[3][1], -5.0f);
}

TEST(RendererServices, CameraSeesShaderSpaceShiftedByTheOriginOffset) {
    // A camera at (3, 4, 5) (renderer space) looking down -z, origin offset o.
    ZephraUtils::TransformD c2w;
    c2w.offs = ZephraUtils::VectorD(3, 4, 5);
    ZephraUtils::TransformD w2c;
    w2c.offs = ZephraUtils::VectorD(-3, -4, -5);
    const ZephraUtils::VectorD o(1000, -200, 30);
    ExecutionState state;
    // The offset o is added to renderer-space positions to get shader space.
    state.setCamera(w2c, c2w, o);
    ActiveExecution active(state);

    OSL::Matrix44 toWorld, toCamera;
    ASSERT_TRUE(services().get_matrix(nullptr, toWorld, ustring("camera")));
    ASSERT_TRUE(services().get_inverse_matrix(nullptr, toCamera, ustring("camera")));
    // The camera's position in shader space is the renderer's plus o ...
    EXPECT_EQ(toWorld[3][0], 1003.0f);
    EXPECT_EQ(toWorld[3][1], -196.0f);
    // ... and a point the renderer has at (3, 4, 0) is 5 in front of it.
    const Imath::V3f p(3 + 1000, 4 - 200, 0 + 30);
    Imath::V3f inCamera;
    toCamera.multVecMatrix(p, inCamera);
    EXPECT_NEAR(inCamera.x, 0.0f, 1e-3f);
    EXPECT_NEAR(inCamera.y, 0.0f, 1e-3f);
    EXPECT_NEAR(inCamera.z, -5.0f, 1e-3f);
}

TEST(RendererServices, TextureInformationOnlyForBoundNamesAndMatchingTypes) {
    FixedTexmap map(AColor(1, 1, 1, 1));
    TextureBindings bindings;
    bindings.bind(ustring("tex"), &map);
    ExecutionState state;
    state.bindings = &bindings;
    ActiveExecution active(state);

    struct Case {
        const char* name;
        const char* dataname;
        OIIO::TypeDesc type;
        bool answers;
    };
    // Only the bound name answers, and only for the channels key read as an int or the type and
    // format keys read as strings; other keys, other types, unbound names and file paths all get
    // no answer.
    const Case cases[] = {
        {.name = "tex", .dataname = "channels", .type = OIIO::TypeInt, .answers = true},
        {.name = "tex", .dataname = "type", .type = OIIO::TypeString, .answers = true},
        {.name = "tex", .dataname = "textureformat", .type = OIIO::TypeString, .answers = true},
        {.name = "tex", .dataname = "resolution", .type = OIIO::TypeInt, .answers = false},
        {.name = "tex", .dataname = "channels", .type = OIIO::TypeFloat, .answers = false},
        {.name = "tex", .dataname = "type", .type = OIIO::TypeInt, .answers = false},
        {.name = "other", .dataname = "channels", .type = OIIO::TypeInt, .answers = false},
        {.name = "/images/wood.png", .dataname = "channels", .type = OIIO::TypeInt, .answers = false},
    };
    for (const Case& c : cases) {
        // Zeroed storage large enough for whichever answer type a case asks for.
        union {
            int i;
            float f;
            const char* s;
        } data{};
        const bool answered =
            services().get_texture_info(nullptr, ustring(c.name), 0, ustring(c.dataname), c.type, &data);
        EXPECT_EQ(answered, c.answers) << c.name << " " << c.dataname;
        if (answered && c.type == OIIO::TypeInt) {
            EXPECT_EQ(data.i, 4);
        }
        if (answered && c.type == OIIO::TypeString) {
            EXPECT_STREQ(data.s, "Plain Texture");
        }
    }
}

TEST(RendererServices, LookupChannelsFromTheMapColour) {
    FixedTexmap map(AColor(0.2f, 0.4f, 0.9f, 0.5f));
    TextureBindings bindings;
    bindings.bind(ustring("tex"), &map);
    ExecutionState state;
    state.bindings = &bindings;
    ActiveExecution active(state);
    ShadeContext host;
    OSL::ShaderGlobals sg{};
    // The lookup finds the host shading context through tracedata.
    sg.tracedata = &host;
    struct Case {
        int channels;
        bool answers;
        std::vector<float> values;
    };
    // One or two channels are filled with the alpha 0.5, three get RGB and four RGBA; five
    // channels are refused.
    const Case cases[] = {
        {.channels = 1, .answers = true, .values = {0.5f}},
        {.channels = 2, .answers = true, .values = {0.5f, 0.5f}},
        {.channels = 3, .answers = true, .values = {0.2f, 0.4f, 0.9f}},
        {.channels = 4, .answers = true, .values = {0.2f, 0.4f, 0.9f, 0.5f}},
        {.channels = 5, .answers = false, .values = {-1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        // The -1 sentinel shows which entries a lookup left untouched.
        float result[5] = {-1, -1, -1, -1, -1};
        OIIO::TextureOpt opt;
        EXPECT_EQ(services().texture(ustring("tex"), opt, &sg, 0, 0, 0, 0, 0, 0, c.channels, result, nullptr,
                                     nullptr, nullptr),
                  c.answers)
            << c.channels;
        // For the refused five-channel case this confirms the buffer still holds its -1 values.
        for (int i = 0; i < c.channels; ++i)
            EXPECT_FLOAT_EQ(result[i], c.values[std::size_t(i)]) << c.channels << " channel " << i;
    }
    // An unbound name (a file path, say) answers black with alpha 1.
    float result[4] = {-1, -1, -1, -1};
    OIIO::TextureOpt opt;
    EXPECT_TRUE(services().texture(ustring("/images/wood.png"), opt, &sg, 0, 0, 0, 0, 0, 0, 4, result, nullptr,
                                   nullptr, nullptr));
    EXPECT_EQ(result[0], 0.0f);
    EXPECT_EQ(result[3], 1.0f);
}

TEST(RendererServices, TraceAndEnvironmentNeedARender) {
    OSL::TraceOpt opt;
    OSL::TextureOpt topt;
    OSL::ShaderGlobals sg{};
    const OSL::Vec3 zero(0.0f), up(0, 1, 0);
    float rgb[3] = {-1, -1, -1};
    // Outside a render there is nothing to ask.
    EXPECT_FALSE(services().trace(opt, &sg, zero, zero, zero, up, zero, zero));
    EXPECT_FALSE(services().environment(ustring("env"), topt, &sg, up, zero, zero, 3, rgb, nullptr, nullptr, nullptr));
    EXPECT_EQ(rgb[0], 0.0f);

    Sky sky;
    ZephraUtils::ThreadData thread;
    ZephraUtils::ZephraInterface rc;
    // The renderstate links the lookups to the Sky sequence and its thread data.
    rc.sequence = &sky;
    rc.threadData = &thread;
    sg.renderstate = &rc;
    EXPECT_FALSE(services().trace(opt, &sg, zero, zero, zero, up, zero, zero));

    float one[3] = {-1, -1, -1};
    // With one channel only red is written (0.1); the second entry keeps its -1.
    ASSERT_TRUE(services().environment(ustring(), topt, &sg, up, zero, zero, 1, one, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(one[0], 0.1f);
    EXPECT_EQ(one[1], -1.0f);
    ASSERT_TRUE(services().environment(ustring(), topt, &sg, up, zero, zero, 3, rgb, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(rgb[2], 0.3f);
    EXPECT_EQ(sky.available, 1);

    // No context to spawn: false, and the result says black.
    sky.available = 0;
    EXPECT_FALSE(services().trace(opt, &sg, zero, zero, zero, up, zero, zero));
    EXPECT_FALSE(services().environment(ustring(), topt, &sg, up, zero, zero, 3, rgb, nullptr, nullptr, nullptr));
    EXPECT_EQ(rgb[0], 0.0f);
}

TEST(RendererServices, NativeLookupsMapThePointForTheirDuration) {
    ZephraRendererService native;
    FixedTexmap echo(AColor(0, 0, 0, 1));
    echo.echoCoordinates = true;
    TextureBindings bindings;
    bindings.bind(ustring("tex"), &echo);
    ExecutionState state;
    state.bindings = &bindings;
    ActiveExecution active(state);
    ZephraUtils::ThreadData thread;
    ZephraUtils::ZephraInterface rc;
    rc.threadData = &thread;
    // This value is recorded before the lookups so the check after them can show it was restored.
    rc.shadeDataValue = 5;
    OSL::ShaderGlobals sg{};
    sg.renderstate = &rc;
    OIIO::TextureOpt opt;

    float rgb[3] = {-1, -1, -1};
    // The s and t arguments 0.25 and 0.75 come back as red and green through the echoing map.
    ASSERT_TRUE(native.texture(ustring("tex"), opt, &sg, 0.25f, 0.75f, 0, 0, 0, 0, 3, rgb, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(rgb[0], 0.25f);
    EXPECT_FLOAT_EQ(rgb[1], 0.75f);
    float mean = -1;
    ASSERT_TRUE(native.texture(ustring("tex"), opt, &sg, 0.25f, 0.75f, 0, 0, 0, 0, 1, &mean, nullptr, nullptr, nullptr));
    // A one-channel lookup gets the mean of the three colour channels: (0.25 + 0.75 + 0.5) / 3 =
    // 0.5.
    EXPECT_FLOAT_EQ(mean, 0.33333334f * 1.5f);
    // Afterwards the context reports its own coordinates again.
    EXPECT_EQ(rc.shadeData, nullptr);
    EXPECT_EQ(rc.shadeDataValue, 5u);

    // Unbound names and lookups outside a render: zeros, and no answer.
    EXPECT_FALSE(native.texture(ustring("other"), opt, &sg, 0, 0, 0, 0, 0, 0, 3, rgb, nullptr, nullptr, nullptr));
    // An unbound name writes zeros and reports no answer.
    EXPECT_EQ(rgb[0], 0.0f);
    sg.renderstate = nullptr;
    // Once the renderstate is cleared, even the bound name gets no answer.
    EXPECT_FALSE(native.texture(ustring("tex"), opt, &sg, 0, 0, 0, 0, 0, 0, 3, rgb, nullptr, nullptr, nullptr));
}
