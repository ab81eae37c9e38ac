/*
 * Tests the object-code reader and writer: oso::read parses text into a Shader model of header,
 * metadata, symbols, code sections and ops, and oso::write turns a model back into text. An inline
 * fixture exercises each symbol kind and hint. The corpus test reads every reference file from the
 * testsuite and realworld trees and compares its rewrite with the source, with comment lines
 * dropped by linesWithoutComments and the first mismatch located by firstDifference. Other tests
 * pin the exact error text for malformed input, the path prefix readFile adds, and that every
 * prefix of a real file either reads or fails with a line-numbered error.
 */
#include "tests/corpus.h"
#include "shadinglang/query/oso.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace oso = OSL::oso;

namespace {

// Testsuite files come first and realworld files are appended after them, so a failure trace names
// files in that order.
std::vector<std::filesystem::path> allReferenceOso() {
    auto files = corpus::filesWithExtension(corpus::root() / "testsuite", ".oso");
    auto real = corpus::filesWithExtension(corpus::root() / "realworld", ".oso");
    files.insert(files.end(), real.begin(), real.end());
    return files;
}

// The lines of a text without comments, which carry source text the model
// does not keep.
std::vector<std::string> linesWithoutComments(const std::string& text) {
    // Only lines whose first character is '#' are dropped; an indented '#' stays. getline strips
    // the newline, so a missing final newline is no difference.
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        if (!line.starts_with("#"))
            lines.push_back(line);
    return lines;
}

// The first line where two texts differ, for a readable failure.
std::string firstDifference(const std::string& got, const std::string& want) {
    auto a = linesWithoutComments(got), b = linesWithoutComments(want);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        std::string x = i < a.size() ? a[i] : "<end>", y = i < b.size() ? b[i] : "<end>";
        if (x != y)
            return "line " + std::to_string(i + 1) + ":\n got: " + x + "\nwant: " + y;
    }
    return "";
}

// Covers param, oparam, global, local, temp and const lines, a struct with its two field params,
// sized, unsized and closure arrays, shader and parameter metadata, an unrecognised hint and two
// code sections.
const char* kFixture = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
# options: -q
surface sample	%meta{string,help,"a \"quoted\"\ttab"} %meta{float[2],range,0,1.5} 
param	struct pair	p			%read{2147483647,-1} %write{2147483647,-1} %struct{"pair"} %structfields{a,b} %structfieldtypes{"fc"} %structnfields{2}
param	float	p.a	0.5		%read{1,1} %write{2147483647,-1} %mystruct{p} %mystructfield{0}
param	color	p.b	1 0 0.25		%read{2147483647,-1} %write{2147483647,-1} %mystruct{p} %mystructfield{1}
param	vector	UVW	0 0 0		%meta{string,label,"UVW"} %meta{int,connectable,0}  %read{2,2} %write{0,0} %derivs %initexpr
param	float[]	knots	0 0.5 1 		%read{2147483647,-1} %write{2147483647,-1}
param	string[2]	names	"a" "b\\c" 		%read{2147483647,-1} %write{2147483647,-1}
param	closure color	in0			%read{2147483647,-1} %write{2147483647,-1}
oparam	matrix	M	1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1		%read{2147483647,-1} %write{2147483647,-1}
oparam	closure color[2]	out			%read{2147483647,-1} %write{3,3}
global	point	P	%read{0,0} %write{2147483647,-1} %derivs
local	float	x	%read{2,2} %write{1,1}
temp	int	$tmp1	%read{2,2} %write{1,1}
const	int	$const1	-3		%read{1,1} %write{2147483647,-1} %weird{1,2}
code UVW
# sample.osl:3
	assign		UVW P 	%filename{"sample.osl"} %line{3} %argrw{"wr"} %argderivs{0,1}
code ___main___
	lt		$tmp1 p.a $const1 	%filename{"sample.osl"} %line{7} %argrw{"wrr"}
	if		$tmp1 3 4 	%argrw{"r"}
	assign		x UVW 	%filename{"other.h"} %argrw{"wr"}
	end
)";

}  // namespace

// Symbols are indexed in file order: 0 p, 1 p.a, 2 p.b, 3 UVW, 4 knots, 5 names, 6 in0, 7 M, 8
// out, 9 P, 10 x, 11 $tmp1, 12 $const1. Op arguments below refer to these indices.
TEST(OsoReader, ModelHoldsSymbolsHintsAndCode) {
    oso::Shader s;
    std::string error;
    // ASSERT stops the test here, so the indexing below never runs on a model a failed read left
    // partial.
    ASSERT_TRUE(oso::read(kFixture, s, error)) << error;
    EXPECT_EQ(s.shadertype, "surface");
    EXPECT_EQ(s.shadername, "sample");
    // Header comments are kept without the leading "# ".
    EXPECT_EQ(s.headerComments, (std::vector<std::string>{"Compiled by oslc 1.13.12.0", "options: -q"}));
    ASSERT_EQ(s.metadata.size(), 2u);
    // Escapes inside quoted values are decoded: \" becomes a quote and \t a tab character.
    EXPECT_EQ(s.metadata[0].svalues, std::vector<std::string>{"a \"quoted\"\ttab"});
    EXPECT_EQ(s.metadata[1].type.simple, OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 2));
    EXPECT_EQ(s.metadata[1].fvalues, (std::vector<float>{0, 1.5f}));

    // Thirteen, because the struct's fields p.a and p.b are symbols of their own after p.
    ASSERT_EQ(s.symbols.size(), 13u);
    const oso::Symbol& p = s.symbols[0];
    EXPECT_TRUE(p.type.isStructBased());
    EXPECT_EQ(p.type.str(), "struct pair");
    EXPECT_EQ(p.structfields, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p.structfieldtypes, "fc");
    EXPECT_EQ(p.structnfields, 2);
    EXPECT_EQ(s.symbols[2].mystruct, "p");
    EXPECT_EQ(s.symbols[2].mystructfield, 1);
    // The color default "1 0 0.25" is kept as three floats.
    EXPECT_EQ(s.symbols[2].fdefault, (std::vector<float>{1, 0, 0.25f}));

    const oso::Symbol& uvw = s.symbols[3];
    EXPECT_EQ(uvw.type.simple, OIIO::TypeVector);
    EXPECT_TRUE(uvw.initexpr);
    EXPECT_TRUE(uvw.derivs);
    EXPECT_EQ(uvw.read, (oso::OpRange{2, 2}));
    ASSERT_EQ(uvw.metadata.size(), 2u);
    EXPECT_EQ(uvw.metadata[1].name, "connectable");
    EXPECT_EQ(uvw.metadata[1].ivalues, std::vector<int>{0});

    // An unsized float[] keeps however many defaults the line gives, here three.
    EXPECT_TRUE(s.symbols[4].type.isUnsizedArray());
    EXPECT_EQ(s.symbols[4].fdefault.size(), 3u);
    // The fixture's "b\\c" holds an escaped backslash, which is stored as a single backslash.
    EXPECT_EQ(s.symbols[5].sdefault, (std::vector<std::string>{"a", "b\\c"}));
    EXPECT_TRUE(s.symbols[6].type.closure);
    EXPECT_EQ(s.symbols[7].kind, oso::SymbolKind::OutputParam);
    // A matrix default is sixteen floats.
    EXPECT_EQ(s.symbols[7].fdefault.size(), 16u);
    EXPECT_EQ(s.symbols[8].type.str(), "closure color[2]");
    EXPECT_TRUE(s.symbols[9].derivs);
    // The global P is never written, while $tmp1 has a write range of {1,1}.
    EXPECT_TRUE(s.symbols[9].write.never());
    EXPECT_FALSE(s.symbols[11].write.never());
    EXPECT_EQ(s.symbols[12].idefault, std::vector<int>{-3});
    // Hints the reader does not know are kept verbatim, so the writer can emit them again.
    EXPECT_EQ(s.symbols[12].otherhints, std::vector<std::string>{"%weird{1,2}"});

    // Op indices run across sections: UVW covers ops [0,1) and ___main___ covers [1,5), with end
    // exclusive.
    ASSERT_EQ(s.sections.size(), 2u);
    EXPECT_EQ(s.sections[0].name, "UVW");
    EXPECT_EQ(s.sections[0].begin, 0);
    EXPECT_EQ(s.sections[0].end, 1);
    EXPECT_EQ(s.sections[1].begin, 1);
    EXPECT_EQ(s.sections[1].end, 5);
    ASSERT_EQ(s.ops.size(), 5u);
    // The arguments are symbol indices: UVW is 3 and P is 9.
    EXPECT_EQ(s.ops[0].args, (std::vector<int>{3, 9}));
    EXPECT_EQ(s.ops[0].argderivs, (std::vector<int>{0, 1}));
    EXPECT_TRUE(s.ops[0].argWritten(0) && s.ops[0].argRead(1));
    EXPECT_EQ(s.ops[2].opname, "if");
    // For "if", only the condition is a symbol argument. The numbers 3 and 4 go into jumps.
    EXPECT_EQ(s.ops[2].args, std::vector<int>{11});
    EXPECT_EQ(s.ops[2].jumps, (std::vector<int>{3, 4}));
    // File and line carry over until the next hint changes them.
    EXPECT_EQ(s.ops[1].sourcefile, "sample.osl");
    EXPECT_EQ(s.ops[1].sourceline, 7);
    EXPECT_EQ(s.ops[3].sourcefile, "other.h");
    EXPECT_EQ(s.ops[3].sourceline, 7);
    EXPECT_EQ(s.ops[4].opname, "end");
    // The end op has no arguments.
    EXPECT_TRUE(s.ops[4].args.empty());
}

TEST(OsoReader, SkipsAByteOrderMark) {
    oso::Shader s;
    std::string error;
    // A byte order mark before the version line must not stop the header from being recognised.
    ASSERT_TRUE(oso::read("\xEF\xBB\xBF" + std::string(kFixture), s, error)) << error;
    EXPECT_EQ(s.shadername, "sample");
}

TEST(OsoReader, ReadsAndRewritesEveryReferenceFile) {
    ZOSL_REQUIRE_CORPUS();
    auto files = allReferenceOso();
    // Guards against an empty or misplaced corpus passing without checking anything.
    ASSERT_GT(files.size(), 350u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        oso::Shader s;
        std::string error;
        // An ASSERT inside the loop stops at the first file that fails to read, and SCOPED_TRACE
        // names that file.
        ASSERT_TRUE(oso::readFile(path.string(), s, error)) << error;
        ASSERT_NE(s.findSection("___main___"), nullptr);
        EXPECT_EQ(s.ops.back().opname, "end");
        // Only files whose first header comment is the compiler banner are compared with their
        // rewrite.
        if (s.headerComments.empty() || s.headerComments[0] != "Compiled by oslc 1.13.12.0")
            continue;  // hand-written input in an older layout
        // Writing the model back gives the same text except for comments: so
        // nothing the file says was dropped or misread.
        EXPECT_EQ(firstDifference(oso::write(s), corpus::readText(path)), "");
    }
}

TEST(OsoReader, WriterEmitsSourceComments) {
    oso::Shader s;
    std::string error;
    ASSERT_TRUE(oso::read(kFixture, s, error)) << error;
    oso::WriteOptions options;
    // The void* argument is ignored here. The returned text is written as an extra comment line
    // after the writer's own "# file:line" line.
    options.sourceLine = [](void*, const std::string& file, int line) {
        return file + " line " + std::to_string(line);
    };
    std::string text = oso::write(s, options);
    EXPECT_NE(text.find("# sample.osl:3\n# sample.osl line 3\n\tassign\t\tUVW P \t%filename{\"sample.osl\"} %line{3}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("# other.h:7\n# other.h line 7\n\tassign\t\tx UVW \t%filename{\"other.h\"} %argrw"),
              std::string::npos)
        << text;
    oso::Shader again;
    // Reading the commented text back and writing it with the same options must reproduce it
    // exactly, so the added comment lines change nothing in the model.
    ASSERT_TRUE(oso::read(text, again, error)) << error;
    EXPECT_EQ(oso::write(again, options), text);
}

// Found by the reader's fuzzer: an empty file name read as no file, which
// the writer leaves unsaid, so a rewrite put the instruction back in the file
// before it. An empty name now says nothing, as in what the writer writes.
TEST(OsoReader, AnEmptyFileNameKeepsTheFileBeforeThroughARewrite) {
    // The second assign has an empty file name. It must keep "s.osl" from the op before it, both
    // when read and after a write and reread.
    const std::string text = "OpenShadingLanguage 1.00\nshader s\nlocal\tfloat\tx\ncode ___main___\n"
                             "\tassign\t\tx x \t%filename{\"s.osl\"} %line{2}\n"
                             "\tassign\t\tx x \t%filename{\"\"} %line{140}\n\tend\n";
    oso::Shader s, again;
    std::string error;
    ASSERT_TRUE(oso::read(text, s, error)) << error;
    EXPECT_EQ(s.ops[1].sourcefile, "s.osl");
    const std::string written = oso::write(s);
    ASSERT_TRUE(oso::read(written, again, error)) << error;
    EXPECT_EQ(again.ops[1].sourcefile, "s.osl") << written;
    // The written form is a fixed point: a second write matches the first.
    EXPECT_EQ(oso::write(again), written);
}

TEST(OsoReader, MalformedInputReportsTheLine) {
    const std::string head = "OpenShadingLanguage 1.00\nshader s\n";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "line 1: missing version line"},
        {"OpenShadingLanguage\n", "line 1: expected \"OpenShadingLanguage <version>\""},
        {"OpenShadingLanguage 7.00\nshader s\n", "line 1: unsupported object code version 7.00"},
        {"OpenShadingLanguage 1.00\n# only a comment\n", "line 3: missing shader declaration"},
        {"OpenShadingLanguage 1.00\nwidget s\n", "line 2: unknown shader type \"widget\""},
        {head + "param\tfloot\tx\t1\t\t%read{0,0} %write{0,0}\n", "line 3: unknown type \"floot\""},
        {head + "param\tfloat[0]\tx\n", "line 3: unknown type \"float[0]\""},
        {head + "param\tfloat\tx\tone\n", "line 3: bad float value \"one\" for x"},
        {head + "param\tint\tx\t1.5\n", "line 3: bad int value \"1.5\" for x"},
        {head + "param\tstring\tx\tabc\n", "line 3: expected a quoted string value for x"},
        {head + "param\tstring\tx\t\"abc\n", "line 3: unterminated string"},
        {head + "local\tfloat\tx\t1\n", "line 3: unexpected value \"1\" for x"},
        {head + "const\tcolor\tc\t1 2\t\t%read{0,0}\n", "line 3: const c of type color has 2 values"},
        {head + "const\tfloat\tc\t\t%read{0,0}\n", "line 3: const c of type float has 0 values"},
        {head + "const\tfloat[]\tc\t\t%read{0,0}\n", "line 3: const c of type float[] has 0 values"},
        {head + "param\tint[2]\tc\t1 2 3\t\t%read{0,0}\n", "line 3: param c of type int[2] has 3 values"},
        {head + "param\tfloat\tx\t1\t\t%read{0}\n", "line 3: bad %read{0}"},
        {head + "param\tfloat\tx\t1\t\t%read{0,0\n", "line 3: missing '}' after %read"},
        {head + "param\tfloat\tx\t1\t\t%meta{int,n,1,2}\n", "line 3: metadata n of type int has 2 values"},
        {head + "param\tfloat\tx\t1\t\t%meta{string,n,abc}\n", "line 3: expected a quoted string value for metadata n"},
        {head + "param\tfloat\tx\t1\t\t%read{0,0} 7\n", "line 3: unexpected \"7\" among the hints of x"},
        {head + "code ___main___\n\tassign\t\ty x\n", "line 4: unknown symbol \"y\" in assign"},
        {head + "local\tint\tc\t%read{0,0} %write{0,0}\ncode ___main___\n\tif\t\tc 1 c\n", "line 5: unexpected \"c\" in if"},
        {head + "local\tint\tc\t%read{0,0} %write{0,0}\ncode ___main___\n\tif\t\tc 9 9\n\tend\n",
         "line 5: jump target 9 is past the last instruction"},
        {head + "local\tint\tc\t%read{0,0} %write{0,0}\ncode ___main___\n\tif\t\tc -1 1\n", "line 5: bad jump target -1"},
        {head + "local\tint\tc\t%read{0,0} %write{0,0}\ncode ___main___\n\tneg\t\tc c\t%argderivs{2}\n",
         "line 5: bad %argderivs{2}"},
        {head + "local\tint\tc\t%read{0,0} %write{0,0}\ncode ___main___\n\tneg\t\tc c\t%argrw{\"wx\"}\n",
         "line 5: bad %argrw{\"wx\"}"},
        {head + "code\n", "line 3: expected \"code NAME\""},
        {head + "code main()\n", "line 3: bad code section name \"main()\""},
        {head + "local\tfloat\tx\"y\t%read{0,0}\n", "line 3: bad symbol name \"x\"y\""},
        {head + "local\tfloat\tx\t%re\"ad{0,0}\n", "line 3: bad hint \"%re\"ad\""},
        {head + "param\tstruct S\ts\t\t\t%structfields{a,}\n", "line 3: bad %structfields{a,}"},
        {"OpenShadingLanguage 1.00\nshader 9lives\n", "line 2: bad shader name \"9lives\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        oso::Shader s;
        std::string error;
        // Only the message is compared; whatever a failed read left in s is not checked.
        EXPECT_FALSE(oso::read(c.text, s, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(OsoReader, FileErrorsNameTheFile) {
    oso::Shader s;
    std::string error;
    // A file that cannot be opened gets no line number, only the quoted path.
    EXPECT_FALSE(oso::readFile("/nonexistent/x.oso", s, error));
    EXPECT_EQ(error, "cannot open \"/nonexistent/x.oso\"");
    // The process id keeps concurrent runs from writing to the same temporary file.
    auto path = std::filesystem::temp_directory_path() / ("zosl_query_bad_" + std::to_string(::getpid()) + ".oso");
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before readFile opens it.
    std::ofstream(path) << "OpenShadingLanguage 1.00\nshader s\nparam\tfloot\tx\n";
    EXPECT_FALSE(oso::readFile(path.string(), s, error));
    EXPECT_EQ(error, path.string() + ":3: unknown type \"floot\"");
    // EXPECT failures do not abort the test, so the temporary file is removed either way.
    std::filesystem::remove(path);
}

TEST(OsoReader, EveryTruncationFailsCleanlyOrReads) {
    ZOSL_REQUIRE_CORPUS();
    // Cutting a real file anywhere must give a clean answer, never a crash.
    std::string text = corpus::readText(corpus::root() / "testsuite/oslinfo-metadata/metadata.oso");
    ASSERT_FALSE(text.empty());
    // n runs from 0 to the full size inclusive, so both the empty prefix and the whole file are
    // read.
    for (size_t n = 0; n <= text.size(); ++n) {
        oso::Shader s;
        std::string error;
        if (!oso::read(std::string_view(text).substr(0, n), s, error)) {
            // A prefix may also read successfully; only failures are checked, and each must carry
            // a line number.
            EXPECT_TRUE(error.starts_with("line ")) << error;
        }
    }
}
