// Point-cloud ops against a renderer that holds a small cloud: the search
// hands back indices, distances and named attributes, pointcloud_get fetches
// attributes of found points, pointcloud_write passes every attribute on, and
// no request asks the renderer for more points than the shader's arrays hold.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shadinglang/runtime/oslexec.h"

using namespace OSL;

namespace {

// Object code of shader pc, run by both tests. It does a sorted search of "cloud" within radius 2
// that fills four-slot index, distance and colour arrays. It then gets "gray" for the found
// indices and writes "gray" 0.5 and "color" 1 2 3 to "written". A second search follows whose
// index array has a single slot.
const char* kCloud = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
shader pc
param	string	cloud	"cloud"		%read{0,3} %write{2147483647,-1}
global	point	P	%read{0,3} %write{2147483647,-1}
oparam	int	n	0		%read{1,1} %write{0,0}
oparam	int[4]	idx	0 0 0 0		%read{1,1} %write{0,0}
oparam	float[4]	dist	0 0 0 0		%read{2147483647,-1} %write{0,0}
oparam	color[4]	col	0 0 0 0 0 0 0 0 0 0 0 0		%read{2147483647,-1} %write{0,0}
oparam	int	got	0		%read{2147483647,-1} %write{1,1}
oparam	float[4]	g	0 0 0 0		%read{2147483647,-1} %write{1,1}
oparam	int	w	0		%read{2147483647,-1} %write{2,2}
oparam	int	nsmall	0		%read{2147483647,-1} %write{3,3}
oparam	int[1]	small	0		%read{2147483647,-1} %write{3,3}
const	float	$radius	2		%read{0,3} %write{2147483647,-1}
const	int	$max	10		%read{0,3} %write{2147483647,-1}
const	int	$sort	1		%read{0,0} %write{2147483647,-1}
const	string	$index	"index"		%read{0,3} %write{2147483647,-1}
const	string	$distance	"distance"		%read{0,0} %write{2147483647,-1}
const	string	$color	"color"		%read{0,2} %write{2147483647,-1}
const	string	$gray	"gray"		%read{1,2} %write{2147483647,-1}
const	string	$out	"written"		%read{2,2} %write{2147483647,-1}
const	float	$half	0.5		%read{2,2} %write{2147483647,-1}
const	color	$rgb	1 2 3		%read{2,2} %write{2147483647,-1}
code ___main___
	pointcloud_search	n cloud P $radius $max $sort $index idx $distance dist $color col 	%argrw{"wrrrrrrwrwrw"}
	pointcloud_get	got cloud idx n $gray g 	%argrw{"wrrrrw"}
	pointcloud_write	w $out P $gray $half $color $rgb 	%argrw{"wrrrrrr"}
	pointcloud_search	nsmall cloud P $radius $max $index small 	%argrw{"wrrrrrw"}
	end
)";

// Three points on the x axis, each with a gray value and a colour.
struct CloudRenderer : RendererServices {
    // Points at x = 0, 1 and 3; gray and color follow the same order, so index i names one point's
    // position and both of its attributes.
    std::vector<Vec3> points{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(3, 0, 0)};
    std::vector<float> gray{0.1f, 0.2f, 0.3f};
    std::vector<Color3> color{Color3(1, 0, 0), Color3(0, 1, 0), Color3(0, 0, 1)};
    // Largest max_points seen by any search call, whatever the file; it lets the test check the
    // count the shading system hands the renderer.
    int largest_request = 0;
    // Attribute names from every pointcloud_write, in call order; the test clears it before each
    // run so the run's own writes are compared.
    std::vector<std::string> written;
    Color3 written_color{0.0f};

    // A linear scan keeps each point whose distance from c is at most radius, sorts by distance
    // when asked, then truncates to max_points. From c = (0.2, 0, 0) with radius 2 the distances
    // are 0.2, 0.8 and 2.8, so two points come back, indices 0 then 1.
    int pointcloud_search(ShaderGlobals*, ustring file, const Vec3& c, float radius, int max_points, bool sort,
                          size_t* indices, float* distances, int) override
    {
        // Recorded before the file check, so requests for any cloud name count toward the largest.
        largest_request = std::max(largest_request, max_points);
        // An unknown cloud returns 0 before any index or distance slot is touched.
        if (file != ustring("cloud"))
            return 0;
        std::vector<std::pair<float, size_t>> found;
        for (size_t i = 0; i < points.size(); ++i)
            if ((points[i] - c).length() <= radius)
                found.emplace_back((points[i] - c).length(), i);
        if (sort)
            std::sort(found.begin(), found.end());
        int n = std::min(int(found.size()), max_points);
        for (int k = 0; k < n; ++k) {
            indices[k] = found[k].second;
            // Distances are optional: a null pointer leaves only the indices filled.
            if (distances)
                distances[k] = found[k].first;
        }
        return n;
    }
    // Fills out[k] per index for "gray" as float or "color" as colour. Any other name or element
    // type returns 0 at once, even if earlier slots were already written.
    int pointcloud_get(ShaderGlobals*, ustring, size_t* indices, int count, ustring attr, TypeDesc type,
                       void* out) override
    {
        for (int k = 0; k < count; ++k) {
            if (attr == ustring("gray") && type.elementtype() == TypeFloat)
                static_cast<float*>(out)[k] = gray[indices[k]];
            else if (attr == ustring("color") && type.elementtype() == TypeColor)
                static_cast<Color3*>(out)[k] = color[indices[k]];
            else
                return 0;
        }
        return count;
    }
    // Records each name in order and keeps the last colour-typed value; it returns true for every
    // call, so the shader's w comes out 1.
    bool pointcloud_write(ShaderGlobals*, ustring, const Vec3&, int nattribs, const ustring* names,
                          const TypeDesc* types, const void** data) override
    {
        for (int a = 0; a < nattribs; ++a) {
            written.push_back(names[a].string());
            if (types[a] == TypeColor)
                written_color = *static_cast<const Color3*>(data[a]);
        }
        return true;
    }
};

// Reads a symbol's storage from the context after execute, reinterpreted as T; a missing name is
// reported as a non-fatal test failure.
template<typename T> const T* symbol(ShadingSystem* ss, ShadingContext* ctx, const char* name)
{
    TypeDesc t;
    const void* p = ss->get_symbol(*ctx, ustring(name), t);
    EXPECT_NE(p, nullptr) << name;
    return static_cast<const T*>(p);
}

}  // namespace

TEST(PointCloud, SearchGetAndWriteReachTheRendererWithinTheShadersArrays)
{
    CloudRenderer renderer;
    ShadingSystem* ss = ShadingSystem::create(&renderer, nullptr, nullptr);
    ASSERT_TRUE(ss->LoadMemoryCompiledShader("pc", kCloud));
    ss->ShaderGroupBegin();
    ASSERT_TRUE(ss->Shader("surface", "pc", "L"));
    ASSERT_TRUE(ss->ShaderGroupEnd());
    ShadingContext* ctx = ss->get_context();
    for (int run = 0; run < 2; ++run) {  // the second run reuses the context's scratch space
        renderer.written.clear();
        ShaderGlobals sg{};
        sg.P = Vec3(0.2f, 0, 0);
        // A position of 0.2 on x puts points 0 and 1 inside radius 2 and the point at x = 3
        // outside, hence n of 2.
        ASSERT_TRUE(ss->execute(ctx, *ss->state(), sg));
        ASSERT_EQ(*symbol<int>(ss, ctx, "n"), 2);
        const int* idx = symbol<int>(ss, ctx, "idx");
        EXPECT_EQ(idx[0], 0);
        EXPECT_EQ(idx[1], 1);
        const float* dist = symbol<float>(ss, ctx, "dist");
        EXPECT_NEAR(dist[0], 0.2f, 1e-6f);
        EXPECT_NEAR(dist[1], 0.8f, 1e-6f);
        const Color3* col = symbol<Color3>(ss, ctx, "col");
        EXPECT_EQ(col[0], Color3(1, 0, 0));
        EXPECT_EQ(col[1], Color3(0, 1, 0));
        EXPECT_EQ(*symbol<int>(ss, ctx, "got"), 2);
        const float* g = symbol<float>(ss, ctx, "g");
        EXPECT_FLOAT_EQ(g[0], 0.1f);
        EXPECT_FLOAT_EQ(g[1], 0.2f);
        EXPECT_EQ(*symbol<int>(ss, ctx, "w"), 1);
        // The write hands the renderer both attributes in the order the shader names them, and the
        // colour arrives as the constant 1 2 3.
        EXPECT_EQ(renderer.written, (std::vector<std::string>{"gray", "color"}));
        EXPECT_EQ(renderer.written_color, Color3(1, 2, 3));
        // Ten points asked for, room for one: the renderer is asked for one.
        EXPECT_EQ(*symbol<int>(ss, ctx, "nsmall"), 1);
        EXPECT_EQ(*symbol<int>(ss, ctx, "small"), 0);
    }
    // The first search asks for ten but idx has four slots, so the renderer is asked for at most
    // four; the second search asks for one.
    EXPECT_EQ(renderer.largest_request, 4);
    ss->release_context(ctx);
    ShadingSystem::destroy(ss);
}

// The base RendererServices is used unchanged; the test expects its point-cloud calls to find
// nothing, get nothing and refuse the write, so n, got and w all stay 0.
TEST(PointCloud, DefaultRendererFindsNoPoints)
{
    RendererServices renderer;
    ShadingSystem* ss = ShadingSystem::create(&renderer, nullptr, nullptr);
    ASSERT_TRUE(ss->LoadMemoryCompiledShader("pc", kCloud));
    ss->ShaderGroupBegin();
    ASSERT_TRUE(ss->Shader("surface", "pc", "L"));
    ASSERT_TRUE(ss->ShaderGroupEnd());
    ShadingContext* ctx = ss->get_context();
    ShaderGlobals sg{};
    ASSERT_TRUE(ss->execute(ctx, *ss->state(), sg));
    EXPECT_EQ(*symbol<int>(ss, ctx, "n"), 0);
    EXPECT_EQ(*symbol<int>(ss, ctx, "got"), 0);
    EXPECT_EQ(*symbol<int>(ss, ctx, "w"), 0);
    ss->release_context(ctx);
    ShadingSystem::destroy(ss);
}
