/*
 * Tests OSLQuery on inline object code and on corpus files. load and open_bytecode take text,
 * while open searches folders, and each fills the shader type, name, metadata and parameters that
 * getparam returns by index or name. Failures go to an optional error handler and also stay
 * pending until geterror reads them. formatShaderListing turns a loaded query into plain, verbose
 * or single-parameter text, and those outputs are compared with the reference tool's output.
 */
#include "tests/corpus.h"
#include "shadinglang/query/oslquery.h"
#include "shadinglang/query/shader_listing.h"

#include <OpenImageIO/errorhandler.h>
#include <gtest/gtest.h>
#include <unistd.h>

using OSL::OSLQuery;

namespace {

// Holds one parameter of each kind: a struct with two fields, a default computed by code (UVW's
// %initexpr), an unsized array, an escaped string, closures, outputs and a matrix. A global P is
// included and must not count as a parameter.
const char* kShader = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
surface probe	%meta{string,help,"probe shader"} 
param	struct pair	p			%read{2147483647,-1} %write{2147483647,-1} %struct{"pair"} %structfields{a,b} %structfieldtypes{"fc"} %structnfields{2}
param	float	p.a	0.5		%read{2147483647,-1} %write{2147483647,-1} %mystruct{p} %mystructfield{0}
param	color	p.b	1 0 0.25		%read{2147483647,-1} %write{2147483647,-1} %mystruct{p} %mystructfield{1}
param	point	UVW	0 0 0		%meta{string,label,"Coordinates"} %meta{int,connectable,0}  %read{2147483647,-1} %write{0,0} %initexpr
param	float[]	knots	0 0.5 1		%read{2147483647,-1} %write{2147483647,-1}
param	string	tex	"a \"b\""		%meta{string[2],pair,"x","y"}  %read{2147483647,-1} %write{2147483647,-1}
param	int[2]	counts	3 4		%meta{float[2],range,0,1.5}  %read{2147483647,-1} %write{2147483647,-1}
param	closure color	in0			%read{2147483647,-1} %write{2147483647,-1}
param	string[2]	names	"u" "v"		%read{2147483647,-1} %write{2147483647,-1}
oparam	color	Out	0 0 0		%read{2147483647,-1} %write{2147483647,-1}
oparam	closure color	result			%read{2147483647,-1} %write{2147483647,-1}
oparam	matrix	M	1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1		%read{2147483647,-1} %write{2147483647,-1}
global	point	P	%read{0,0} %write{2147483647,-1}
code UVW
	assign		UVW P 	%argrw{"wr"}
code ___main___
	end
)";

// A failed load records a test failure but still returns the query.
OSLQuery loaded(const char* text = kShader) {
    OSLQuery q;
    EXPECT_TRUE(q.load(text)) << q.geterror();
    return q;
}

// Only EH_ERROR messages are kept, so the count below ignores warnings and info.
struct ErrorCollector : OIIO::ErrorHandler {
    std::vector<std::string> errors;
    void operator()(int kind, const std::string& msg) override {
        if (kind == EH_ERROR)
            errors.push_back(msg);
    }
};

OSL::ListingOptions verboseListing() {
    OSL::ListingOptions options;
    options.verbose = true;
    return options;
}

OSL::ListingOptions onlyParam(const char* name) {
    OSL::ListingOptions options;
    options.onlyParam = name;
    return options;
}

}  // namespace

TEST(OSLQuery, DescribesParametersOfEveryKind) {
    OSLQuery q = loaded();
    EXPECT_EQ(q.shadertype(), "surface");
    EXPECT_EQ(q.shadername(), "probe");
    ASSERT_EQ(q.metadata().size(), 1u);
    EXPECT_EQ(q.metadata()[0].sdefault, std::vector<OIIO::ustring>{OIIO::ustring("probe shader")});
    // The twelve are p, p.a, p.b, UVW, knots, tex, counts, in0, names, Out, result and M. Index
    // 12, one past the last, returns null.
    ASSERT_EQ(q.nparams(), 12u);  // the global is not a parameter
    EXPECT_EQ(q.getparam(12), nullptr);

    const OSLQuery::Parameter* p = q.getparam("p");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isstruct);
    // The struct parameter has no default of its own; its fields p.a and p.b carry the values.
    EXPECT_FALSE(p->validdefault);
    EXPECT_EQ(p->structname, "pair");
    EXPECT_EQ(p->fields, (std::vector<OIIO::ustring>{OIIO::ustring("a"), OIIO::ustring("b")}));
    const OSLQuery::Parameter* pb = q.getparam("p.b");
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->type, OIIO::TypeColor);
    EXPECT_EQ(pb->fdefault, (std::vector<float>{1, 0, 0.25f}));
    EXPECT_TRUE(pb->validdefault);

    const OSLQuery::Parameter* uvw = q.getparam("UVW");
    EXPECT_EQ(uvw->type, OIIO::TypePoint);
    EXPECT_FALSE(uvw->validdefault);  // computed by code at run time
    ASSERT_EQ(uvw->metadata.size(), 2u);
    EXPECT_EQ(uvw->metadata[0].name, "label");
    EXPECT_EQ(uvw->metadata[0].type, OIIO::TypeString);
    EXPECT_EQ(uvw->metadata[0].sdefault[0], "Coordinates");
    EXPECT_EQ(uvw->metadata[1].type, OIIO::TypeInt);
    EXPECT_EQ(uvw->metadata[1].idefault, std::vector<int>{0});

    const OSLQuery::Parameter* knots = q.getparam("knots");
    // The float[] declaration gives an unsized type, yet the default still holds the three values
    // listed in the text.
    EXPECT_TRUE(knots->varlenarray);
    EXPECT_TRUE(knots->type.is_unsized_array());
    EXPECT_TRUE(knots->validdefault);
    EXPECT_EQ(knots->fdefault.size(), 3u);

    const OSLQuery::Parameter* tex = q.getparam("tex");
    // The escaped quotes in the object code come back unescaped in the default.
    EXPECT_EQ(tex->sdefault, std::vector<OIIO::ustring>{OIIO::ustring("a \"b\"")});
    EXPECT_EQ(tex->metadata[0].type, OIIO::TypeDesc(OIIO::TypeDesc::STRING, 2));
    EXPECT_EQ(q.getparam("counts")->idefault, (std::vector<int>{3, 4}));
    EXPECT_EQ(q.getparam("counts")->type.numelements(), 2u);

    const OSLQuery::Parameter* in0 = q.getparam("in0");
    EXPECT_TRUE(in0->isclosure);
    // A closure reports a pointer type and has no valid default, whether it is an input or an
    // output.
    EXPECT_EQ(in0->type, OIIO::TypeDesc(OIIO::TypeDesc::PTR));
    EXPECT_FALSE(in0->isoutput);
    EXPECT_FALSE(in0->validdefault);
    EXPECT_TRUE(q.getparam("Out")->isoutput);
    EXPECT_FALSE(q.getparam("Out")->isclosure);
    EXPECT_TRUE(q.getparam("result")->isclosure && q.getparam("result")->isoutput);
    EXPECT_EQ(q.getparam("M")->type, OIIO::TypeMatrix);
    EXPECT_EQ(q.getparam("M")->fdefault.size(), 16u);
    EXPECT_EQ(q.getparam("P"), nullptr);
}

TEST(OSLQuery, ErrorsAreReportedAndCleared) {
    OSLQuery q = loaded();
    ErrorCollector handler;
    EXPECT_FALSE(q.load("OpenShadingLanguage 1.00\nshader s\nparam\tfloot\tx\n", &handler));
    EXPECT_EQ(q.nparams(), 0u);  // a failed load leaves nothing of the previous shader
    ASSERT_EQ(handler.errors.size(), 1u);
    // The message carries a fixed prefix and the line number of the bad type.
    EXPECT_EQ(handler.errors[0], "Could not read object code: line 3: unknown type \"floot\"");
    EXPECT_TRUE(q.haserror());
    EXPECT_EQ(q.geterror(), handler.errors[0]);
    // geterror returns the pending error and clears it, so a second call is empty.
    EXPECT_EQ(q.geterror(), "");
    // A later good load succeeds and leaves no pending error.
    EXPECT_TRUE(q.open_bytecode(kShader));
    EXPECT_EQ(q.geterror(), "");
}

TEST(OSLQuery, OpenSearchesTheFoldersInOrder) {
    namespace fs = std::filesystem;
    // The process id in the folder name keeps concurrent runs apart.
    fs::path root = fs::temp_directory_path() / ("zosl_query_search_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    std::string other = std::string(kShader);
    // 13 is the length of "surface probe"; the copy in "b" becomes a plain shader, so the shader
    // type shows which folder was read.
    other.replace(other.find("surface probe"), 13, "shader probe");
    std::ofstream(root / "b" / "probe.oso") << other;
    std::ofstream(root / "a" / "probe.oso") << kShader;

    // Folders are separated by colons and searched in order; the missing first folder is passed
    // over.
    std::string path = (root / "missing").string() + ":" + (root / "a").string() + ":" + (root / "b").string();
    for (const char* name : {"probe", "probe.oso"}) {
        OSLQuery q;
        EXPECT_TRUE(q.open(name, path)) << q.geterror();
        EXPECT_EQ(q.shadertype(), "surface");  // found in "a" before "b"
    }
    // A name without ".oso" still finds the file when no search path is given.
    OSLQuery q((root / "b" / "probe").string());  // a path without a search path
    EXPECT_EQ(q.shadertype(), "shader");
    EXPECT_EQ(q.geterror(), "");

    EXPECT_FALSE(q.open("nothere", path));
    // The message quotes both the name and the whole search path.
    EXPECT_EQ(q.geterror(), "Could not find shader \"nothere\" in \"" + path + "\"");

    std::ofstream(root / "a" / "bad.oso") << "OpenShadingLanguage 1.00\nshader bad\ncode ___main___\n\tend\t7\n";
    EXPECT_FALSE(q.open("bad", path));
    EXPECT_EQ(q.geterror(), (root / "a" / "bad.oso").string() + ":4: jump target 7 is past the last instruction");
    fs::remove_all(root);
}

TEST(OSLQuery, ReferenceDefaultsAreCompleteUnlessComputed) {
    ZOSL_REQUIRE_CORPUS();
    // Every reference parameter whose default is known at compile time must
    // come out with a valid default of the right size; the plug-in builds its
    // controls from these.
    auto files = corpus::filesWithExtension(corpus::root() / "realworld", ".oso");
    auto tests = corpus::filesWithExtension(corpus::root() / "testsuite", ".oso");
    files.insert(files.end(), tests.begin(), tests.end());
    for (const auto& path : files) {
        OSLQuery q;
        ASSERT_TRUE(q.open(path.string())) << q.geterror();
        for (size_t i = 0; i < q.nparams(); ++i) {
            const OSLQuery::Parameter* p = q.getparam(i);
            if (!p->validdefault)
                continue;
            // Values from all three default lists are counted together. For example, counts
            // (int[2]) needs 2 × 1 values and M (matrix) needs 16.
            size_t values = p->idefault.size() + p->fdefault.size() + p->sdefault.size();
            size_t per = p->type.aggregate;
            // An unsized array may hold any whole number of elements, so only divisibility by the
            // per-element count is checked.
            if (p->varlenarray)
                EXPECT_EQ(values % per, 0u) << path << " " << p->name;
            else
                EXPECT_EQ(values, p->type.numelements() * per) << path << " " << p->name;
        }
    }
}

TEST(ShaderListing, VerboseListingMatchesEveryReferenceListing) {
    ZOSL_REQUIRE_CORPUS();
    auto listings = corpus::filesWithExtension(corpus::root() / "realworld", ".txt");
    size_t compared = 0;
    for (const auto& listing : listings) {
        std::string name = listing.filename().string();
        if (!name.ends_with(".oslinfo.txt"))
            continue;
        // 12 is the length of ".oslinfo.txt", so "brick.oslinfo.txt" pairs with "brick.oso".
        auto oso = listing.parent_path() / (name.substr(0, name.size() - 12) + ".oso");
        SCOPED_TRACE(oso.string());
        OSLQuery q;
        ASSERT_TRUE(q.open(oso.string())) << q.geterror();
        EXPECT_EQ(OSL::formatShaderListing(q, verboseListing()), corpus::readText(listing));
        ++compared;
    }
    // Fails if any listing is missing, so the comparison cannot pass with nothing checked.
    EXPECT_EQ(compared, 153u);
}

TEST(ShaderListing, ReferenceToolCasesPrintTheirExpectedText) {
    ZOSL_REQUIRE_CORPUS();
    // The corpus cases that list a shader: the listing must appear in the
    // expected output right after the compiler's line.
    for (const char* name : {"oslinfo-arrayparams/arrayparams", "oslinfo-metadata/metadata",
                             "oslinfo-noparams/test", "oslinfo-colorctrfloat/test", "metadata-braces/test",
                             "trailing-commas/test", "and-or-not-synonyms/test"}) {
        std::filesystem::path base = corpus::root() / "testsuite" / name;
        SCOPED_TRACE(base.string());
        OSLQuery q;
        ASSERT_TRUE(q.open(base.string() + ".oso")) << q.geterror();
        std::string expected = corpus::readText(base.parent_path() / "ref/out.txt");
        // The reference output may go on past the listing, so only a prefix of the listing's
        // length is compared.
        expected = expected.substr(expected.find('\n') + 1);  // drop "Compiled x.osl -> x.oso"
        std::string listing = OSL::formatShaderListing(q, verboseListing());
        EXPECT_EQ(expected.substr(0, listing.size()), listing);
    }
}

// A plain listing prints "Unknown default value" for structs, computed defaults and closures. It
// puts vector and matrix values in brackets, gives one line to each string element, and prefixes
// outputs with "output". It shows no metadata.
TEST(ShaderListing, PlainListingAndSingleParameter) {
    OSLQuery q = loaded();
    std::string plain = OSL::formatShaderListing(q);
    EXPECT_EQ(plain.substr(0, plain.find("    \"knots\"")),
              "surface \"probe\"\n"
              "    \"p\" \"struct pair\"\n"
              "\t\tUnknown default value\n"
              "    \"p.a\" \"float\"\n"
              "\t\tDefault value: 0.5\n"
              "    \"p.b\" \"color\"\n"
              "\t\tDefault value: [ 1 0 0.25 ]\n"
              "    \"UVW\" \"point\"\n"
              "\t\tUnknown default value\n");
    EXPECT_NE(plain.find("    \"tex\" \"string\"\n\t\tDefault value: \"a \\\"b\\\"\"\n    \"counts\" \"int[2]\"\n"
                         "\t\tDefault value: [ 3 4 ]\n    \"in0\" \"pointer\"\n\t\tUnknown default value\n"
                         "    \"names\" \"string[2]\"\n\t\tDefault value: \"u\"\n\t\tDefault value: \"v\"\n"
                         "    \"Out\" \"output color\"\n"),
              std::string::npos)
        << plain;
    EXPECT_NE(plain.find("    \"result\" \"output pointer\"\n\t\tUnknown default value\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("metadata"), std::string::npos);
    std::string verbose = OSL::formatShaderListing(q, verboseListing());
    // In verbose mode each parameter's metadata follows its default lines.
    EXPECT_NE(verbose.find("\t\tmetadata: string[2] pair = \"x\" \"y\"\n    \"counts\" \"int[2]\"\n"
                           "\t\tDefault value: [ 3 4 ]\n\t\tmetadata: float[2] range = 0 1.5\n"),
              std::string::npos)
        << verbose;

    // A single parameter prints just its default values on one line; strings come out without
    // quotes.
    EXPECT_EQ(OSL::formatShaderListing(q, onlyParam("p.b")), "1 0 0.25\n");
    EXPECT_EQ(OSL::formatShaderListing(q, onlyParam("tex")), "a \"b\"\n");
    // A computed default prints an empty line, while an unknown name prints nothing at all.
    EXPECT_EQ(OSL::formatShaderListing(q, onlyParam("UVW")), "\n");
    EXPECT_EQ(OSL::formatShaderListing(q, onlyParam("nosuch")), "");
}
