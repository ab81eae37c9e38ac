// The "debugnan" option: a value that is not finite, written by any
// instruction, is reported with its symbol, source position and op.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shadinglang/runtime/oslexec.h"

using namespace OSL;

namespace {

// One add of a constant 1, so only the value given for "in" decides whether "out" is finite.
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

// Keeps every message regardless of its code.
struct Errors : ErrorHandler {
    std::vector<std::string> messages;
    void operator()(int, const std::string& msg) override { messages.push_back(msg); }
};

// A new system per call keeps each run's messages separate, and setting "in" before Shader applies
// it to this layer.
std::vector<std::string> run_with(float in, int debugnan)
{
    Errors errors;
    RendererServices renderer;
    ShadingSystem* ss = ShadingSystem::create(&renderer, nullptr, &errors);
    ss->attribute("debugnan", debugnan);
    EXPECT_TRUE(ss->LoadMemoryCompiledShader("relay", kRelay));
    ss->ShaderGroupBegin();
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

TEST(DebugNan, NonFiniteResultsAreReportedOnlyWhenAskedFor)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One message per call, naming the symbol, file:line and op, with the sign kept for -inf.
    EXPECT_EQ(run_with(nan, 1),
              std::vector<std::string>{"Detected nan value in out at relay.osl:3 (op add)"});
    EXPECT_EQ(run_with(-inf, 1),
              std::vector<std::string>{"Detected -inf value in out at relay.osl:3 (op add)"});
    EXPECT_TRUE(run_with(2.0f, 1).empty());
    // The NaN is still produced here, but nothing is reported with the option at 0.
    EXPECT_TRUE(run_with(nan, 0).empty());
}
