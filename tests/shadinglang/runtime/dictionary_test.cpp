// dict_find / dict_next / dict_value over XML given as text or as a file:
// walking the matches of a query, reading attributes and text as the
// destination's type, and the errors for unreadable documents and bad queries.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shadinglang/runtime/oslexec.h"
#include "tests/scratch_dir.h"

using namespace OSL;

namespace {

// The compiled shader runs eight steps in order, each writing its own output. It finds "//item" in
// doc, then steps from that match to the next one and from there to a third. It reads attribute
// "v" of the first match as a colour, and reads that match's text (the empty name) as a string. It
// reads "v" of the second match into a colour that starts at 7. Finally it queries a file name
// that does not exist and runs the query "[[" on doc, so one run exercises every outcome.
const char* kDict = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
shader dict
param	string	doc	""		%read{0,7} %write{2147483647,-1}
oparam	int	first	0		%read{1,4} %write{0,0}
oparam	int	second	0		%read{2,5} %write{1,1}
oparam	int	third	0		%read{2147483647,-1} %write{2,2}
oparam	int	gotc	0		%read{2147483647,-1} %write{3,3}
oparam	color	c	0		%read{2147483647,-1} %write{3,3}
oparam	int	gottext	0		%read{2147483647,-1} %write{4,4}
oparam	string	text	""		%read{2147483647,-1} %write{4,4}
oparam	int	gotbad	0		%read{2147483647,-1} %write{5,5}
oparam	color	bad	7		%read{2147483647,-1} %write{5,5}
oparam	int	missing	0		%read{2147483647,-1} %write{6,6}
oparam	int	badquery	0		%read{2147483647,-1} %write{7,7}
const	string	$c1	"//item"		%read{0,6} %write{2147483647,-1}
const	string	$c2	"v"		%read{3,5} %write{2147483647,-1}
const	string	$c3	""		%read{4,4} %write{2147483647,-1}
const	string	$c4	"nosuch-dictionary.xml"		%read{6,6} %write{2147483647,-1}
const	string	$c5	"[["		%read{7,7} %write{2147483647,-1}
code ___main___
	dict_find	first doc $c1 	%argrw{"wrr"}
	dict_next	second first 	%argrw{"wr"}
	dict_next	third second 	%argrw{"wr"}
	dict_value	gotc first $c2 c 	%argrw{"wrrw"}
	dict_value	gottext first $c3 text 	%argrw{"wrrw"}
	dict_value	gotbad second $c2 bad 	%argrw{"wrrw"}
	dict_find	missing $c4 $c1 	%argrw{"wrr"}
	dict_find	badquery doc $c5 	%argrw{"wrr"}
	end
)";

// Keeps every message the shading system reports, ignoring the severity, so a test can count how
// often one kind of error appeared.
struct Errors : ErrorHandler {
    std::vector<std::string> messages;
    void operator()(int, const std::string& msg) override { messages.push_back(msg); }
};

// One shading system whose single-layer group "L" runs the dict shader, with doc set to either XML
// text or a file path. The context is taken once and reused, so a second shade() sees whatever the
// first left in it.
struct DictRun {
    Errors errors;
    RendererServices renderer;
    // Members initialise in declaration order, so errors and renderer already exist when create()
    // receives their addresses.
    ShadingSystem* ss = ShadingSystem::create(&renderer, nullptr, &errors);
    ShadingContext* ctx = nullptr;

    explicit DictRun(const std::string& doc)
    {
        EXPECT_TRUE(ss->LoadMemoryCompiledShader("dict", kDict));
        ss->ShaderGroupBegin();
        ustring d(doc);
        ss->Parameter("doc", TypeString, &d);
        EXPECT_TRUE(ss->Shader("surface", "dict", "L"));
        EXPECT_TRUE(ss->ShaderGroupEnd());
        // The context is taken only after the group is complete; the destructor hands it back
        // before destroying the system that owns it.
        ctx = ss->get_context();
    }
    ~DictRun()
    {
        ss->release_context(ctx);
        ShadingSystem::destroy(ss);
    }
    void shade()
    {
        ShaderGlobals sg{};
        // ASSERT in a void member only returns from shade(); the caller then goes on to read
        // outputs.
        ASSERT_TRUE(ss->execute(ctx, *ss->state(), sg));
    }
    template<typename T> T get(const char* name)
    {
        TypeDesc t;
        // Reads an output from the context's last run; T must match the symbol's stored type, e.g.
        // int for "first", Color3 for "c" and ustring for "text".
        const void* p = ss->get_symbol(*ctx, ustring(name), t);
        EXPECT_NE(p, nullptr) << name;
        // On a missing symbol the failure is recorded and a default T is returned, so the
        // remaining checks still run.
        return p ? *static_cast<const T*>(p) : T();
    }
};

// Two elements match "//item": the first with v="1,2 3" and text "first", the second with v="x".
// The <other/> element must not match.
const char* kXml = R"(<r><item v="1,2 3">first</item><item v="x"/><other/></r>)";

void expect_answers(DictRun& r)
{
    // Both documents must give the same answers: two distinct positive match ids, then 0 once the
    // matches run out. v="1,2 3" read as a colour gives (1, 2, 3). An unreadable document gives -1
    // and a bad query gives 0.
    EXPECT_GT(r.get<int>("first"), 0);
    EXPECT_GT(r.get<int>("second"), 0);
    EXPECT_NE(r.get<int>("second"), r.get<int>("first"));
    EXPECT_EQ(r.get<int>("third"), 0);  // only two items match
    EXPECT_EQ(r.get<int>("gotc"), 1);
    EXPECT_EQ(r.get<Color3>("c"), Color3(1, 2, 3));
    EXPECT_EQ(r.get<int>("gottext"), 1);
    EXPECT_EQ(r.get<ustring>("text"), ustring("first"));
    EXPECT_EQ(r.get<int>("gotbad"), 0);  // "x" is no colour; the output keeps its value
    EXPECT_EQ(r.get<Color3>("bad"), Color3(7));
    EXPECT_EQ(r.get<int>("missing"), -1);
    EXPECT_EQ(r.get<int>("badquery"), 0);
}

}  // namespace

TEST(Dictionary, XmlTextIsQueriedWalkedAndReadAsTheDestinationType)
{
    DictRun r(kXml);
    // The first shade loads and queries the document; the second, with the same context, must give
    // the same ids.
    r.shade();
    expect_answers(r);
    // Later points are answered from the context's cache, with the same ids.
    int first = r.get<int>("first");
    r.shade();
    expect_answers(r);
    EXPECT_EQ(r.get<int>("first"), first);
}

TEST(Dictionary, XmlFileIsReadAndUnreadableDocumentsAreReportedOnce)
{
    const std::string path = (testScratchDir() / "dictionary.xml").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before DictRun reads it.
    std::ofstream(path) << kXml;
    DictRun r(path);
    r.shade();
    // The file is never found and the query is invalid on both runs, yet each error must appear
    // once across the two shades.
    r.shade();
    expect_answers(r);
    int notfound = 0, badquery = 0;
    for (const std::string& m : r.errors.messages) {
        // Each bool adds 0 or 1, so the counts are how many messages contain the text.
        notfound += m.find("XML parsed with errors: File was not found") != std::string::npos;
        badquery += m.find("Invalid dict_find query '[['") != std::string::npos;
    }
    EXPECT_EQ(notfound, 1);
    EXPECT_EQ(badquery, 1);
}

TEST(Dictionary, MalformedXmlTextFindsNothing)
{
    // An unclosed element cannot be parsed: the find gives -1, stepping on from it gives 0, and no
    // value is read.
    DictRun r("<r><item>");
    r.shade();
    EXPECT_EQ(r.get<int>("first"), -1);
    EXPECT_EQ(r.get<int>("second"), 0);
    EXPECT_EQ(r.get<int>("gotc"), 0);
}
