// Every production shader of the corpus compiles, and the parameter listing of
// our object code is exactly the reference tool's listing of the reference's.
#include "tests/corpus.h"
#include <gtest/gtest.h>

#include <OpenImageIO/errorhandler.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shadinglang/compiler/compiler.h"
#include "shadinglang/query/oslquery.h"
#include "shadinglang/query/shader_listing.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes into a string.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class StderrCollector : public OIIO::ErrorHandler {
public:
    void operator()(int, const std::string& msg) override { text += msg + "\n"; }
    std::string text;
};

}  // namespace

// Each corpus shader is compiled at three optimisation levels. Each result is loaded by OSLQuery
// and given a verbose listing, which must equal the .oslinfo.txt stored beside the source. The
// listing must therefore not depend on the level.
TEST(Realworld, EveryShaderCompilesWithTheReferenceListingAtEveryLevel) {
    ZOSL_REQUIRE_CORPUS();
    fs::path root = corpus::root() / "realworld";
    ASSERT_TRUE(fs::exists(root));
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".osl") continue;
        ++count;
        fs::path listing = entry.path();
        // For example, "brick.osl" becomes "brick.oslinfo.txt".
        listing.replace_extension(".oslinfo.txt");
        const std::string expected = readFile(listing);
        for (const char* level : {"-O0", "-O1", "-O2"}) {
            StderrCollector errors;
            // A fresh compiler is used for each level; the error handler reaches it through the
            // request rather than the constructor.
            OSL::OSLCompiler compiler;
            OSL::OSLCompileRequest req;
            req.source = entry.path().string();
            req.options = {level};
            req.errhandler = &errors;
            ASSERT_TRUE(compiler.compile(req)) << req.source << "\n" << errors.text;
            OSL::OSLQuery q;
            ASSERT_TRUE(q.load(compiler.output_buffer())) << req.source << ": " << q.geterror();
            OSL::ListingOptions opts;
            opts.verbose = true;
            EXPECT_EQ(OSL::formatShaderListing(q, opts), expected) << req.source << " " << level;
        }
    }
    // The fixed count makes the test fail if corpus files go missing, instead of passing
    // vacuously.
    EXPECT_EQ(count, 153);
}
