// The debugging options: "debugnan" reports a value that is not finite,
// written by any instruction, with its symbol, source position and op;
// "debug_uninit" reports reads of values never written.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shadinglang/runtime/oslexec.h"

using namespace OSL;

namespace {

// One add sets out = in + 1. NaN + 1 stays NaN, -inf + 1 stays -inf, and 2 + 1 is finite.
const char* kRelay = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
shader relay
param	float	in	0		%read{0,0} %write{2147483647,-1}
oparam	float	out	0		%read{2147483647,-1} %write{0,0}
const	float	$const1	1		%read{0,0} %write{2147483647,-1}
code ___main___
	add		out in $const1 	%filename{"relay.osl"} %line{3} %argrw{"wrr"}
	end
)";

// Records every message whatever its code, so reports of any severity are counted.
struct Errors : ErrorHandler {
    std::vector<std::string> messages;
    void operator()(int, const std::string& msg) override { messages.push_back(msg); }
};

// Builds and destroys a whole shading system per call, so messages from one run never reach
// another.
std::vector<std::string> run_with(float in, int debugnan)
{
    Errors errors;
    RendererServices renderer;
    ShadingSystem* ss = ShadingSystem::create(&renderer, nullptr, &errors);
    ss->attribute("debugnan", debugnan);
    EXPECT_TRUE(ss->LoadMemoryCompiledShader("relay", kRelay));
    ss->ShaderGroupBegin();
    // The Parameter call comes before Shader so that it sets the value of this layer's "in",
    // replacing the default 0.
    ss->Parameter("in", TypeFloat, &in);
    EXPECT_TRUE(ss->Shader("surface", "relay", "L"));
    EXPECT_TRUE(ss->ShaderGroupEnd());
    ShadingContext* ctx = ss->get_context();
    ShaderGlobals sg{};
    EXPECT_TRUE(ss->execute(ctx, *ss->state(), sg));
    ss->release_context(ctx);
    ShadingSystem::destroy(ss);
    return errors.messages;
}

}  // namespace

// With debugnan off, even a NaN result produces no message.
TEST(DebugNan, NonFiniteResultsAreReportedOnlyWhenAskedFor)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(run_with(nan, 1),
              std::vector<std::string>{"Detected nan value in out at relay.osl:3 (op add)"});
    EXPECT_EQ(run_with(-inf, 1),
              std::vector<std::string>{"Detected -inf value in out at relay.osl:3 (op add)"});
    EXPECT_TRUE(run_with(2.0f, 1).empty());
    EXPECT_TRUE(run_with(nan, 0).empty());
}

namespace {

// A[1] is set and read, then A[2] (never set) is read, then x (never set).
const char* kUninit = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
shader partial
oparam	float	out	0		%read{2147483647,-1} %write{2,4}
local	float[3]	___12_A	%read{1,2} %write{0,0}
local	float	x	%read{3,3} %write{2147483647,-1}
temp	float	$tmp1	%read{4,4} %write{1,1}
const	int	$c1	1		%read{0,1} %write{2147483647,-1}
const	int	$c2	2		%read{2,2} %write{2147483647,-1}
const	float	$one	1		%read{0,0} %write{2147483647,-1}
code ___main___
	aassign		___12_A $c1 $one 	%filename{"partial.osl"} %line{4} %argrw{"wrr"}
	aref		$tmp1 ___12_A $c1 	%line{5} %argrw{"wrr"}
	aref		out ___12_A $c2 	%line{6} %argrw{"wrr"}
	add		out out x 	%line{7} %argrw{"wrr"}
	add		out out $tmp1 	%line{8} %argrw{"wrr"}
	end
)";

}  // namespace

// Trace: A[1] = 1; $tmp1 = A[1] = 1; out = A[2], which is unset and reads as 0; out += x, also
// unset and 0; out += $tmp1, giving 1. The reads of A[2] and x give the two reports, while reading
// the written A[1] gives none. Both the unoptimized and optimized runs must agree.
TEST(DebugUninit, ReadsOfUnsetValuesAreReportedAndReadAsZero)
{
    for (int optimize : {0, 2}) {
        Errors errors;
        RendererServices renderer;
        ShadingSystem* ss = ShadingSystem::create(&renderer, nullptr, &errors);
        ss->attribute("debug_uninit", 1);
        ss->attribute("optimize", optimize);
        ASSERT_TRUE(ss->LoadMemoryCompiledShader("partial", kUninit));
        ss->ShaderGroupBegin("g");
        ASSERT_TRUE(ss->Shader("surface", "partial", "L"));
        ASSERT_TRUE(ss->ShaderGroupEnd());
        ShadingContext* ctx = ss->get_context();
        ShaderGlobals sg{};
        ASSERT_TRUE(ss->execute(ctx, *ss->state(), sg));
        TypeDesc t;
        const float* out = static_cast<const float*>(ss->get_symbol(*ctx, ustring("out"), t));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(*out, 1.0f) << "unset values read as 0; optimize " << optimize;
        // Exactly two messages: one for A[2] and one for x.
        ASSERT_EQ(errors.messages.size(), 2u) << "optimize " << optimize;
        // rfind(prefix, 0) == 0 checks that the message starts with the prefix. The message names
        // the array A, not ___12_A.
        EXPECT_EQ(errors.messages[0].rfind("Detected possible use of uninitialized value in float[3] A "
                                           "at partial.osl:6 (group g, layer 0 L, shader partial, ",
                                           0),
                  0u)
            << errors.messages[0];
        // Arg 1 of op 2 is ___12_A, the array being read; the ops after the first give only %line,
        // so the file name carries over.
        EXPECT_NE(errors.messages[0].find("op 2 'aref', arg 1)"), std::string::npos) << errors.messages[0];
        EXPECT_EQ(errors.messages[1].rfind("Detected possible use of uninitialized value in float x at partial.osl:7 ", 0),
                  0u)
            << errors.messages[1];
        ss->release_context(ctx);
        ShadingSystem::destroy(ss);
    }
}
