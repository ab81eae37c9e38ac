// The script engine drives scene objects through their parameters and their
// published mix-in interface; errors come back as script errors with the text.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host/checker.h"
#include "platform/host/coreinterface.h"
#include "platform/host/scene.h"
#include "platform/host/scriptengine.h"
#include "test_widget.h"
#include "tests/scratch_dir.h"

namespace {

// Each test gets a fresh Scene and a ScriptEngine bound to it, and every line the script writes
// with zosl.log is appended to lines, so tests compare the exact log.
struct Script : ::testing::Test {
    Scene scene;
    std::vector<std::string> lines;
    // The engine is declared after scene and lines because members are built in declaration order;
    // moved above them, it would be handed a scene that is not constructed yet.
    ScriptEngine engine{scene, [this](const std::string& l) { lines.push_back(l); }};

    // Host time is global state shared across tests, so it is reset to 0 here. Registering Widget
    // is what lets zosl.create("Widget") find the class.
    void SetUp() override {
        Widget::Register();
        GetCOREInterface()->SetTime(0);
    }
    // ASSERT inside a void helper returns only from the helper, so a failed run does not stop the
    // calling test body.
    void run(const std::string& code) {
        std::string error;
        ASSERT_TRUE(engine.RunString(code, error)) << error;
    }
    // Returns the error text so callers can search it for a substring; it is whatever RunString
    // left in error.
    std::string fails(const std::string& code) {
        std::string error;
        EXPECT_FALSE(engine.RunString(code, error)) << "ran: " << code;
        return error;
    }
};

// Each parameter kind comes back as its own Lua type: integers stay integers, floats stay floats,
// an unset string is nil, and Color and Point3 with equal components still compare unequal.
TEST_F(Script, ParametersReadAndWriteInTheirOwnKinds) {
    run(R"(
        local w = zosl.create("Widget", "w1")
        assert(math.type(w.count) == "integer" and w.count == 5)
        assert(math.type(w.gain) == "float" and w.gain == 1.0)
        assert(w.enabled == true and w.label == nil)
        assert(w.tint == zosl.Color(1, 0.5, 0) and w.tint ~= zosl.Point3(1, 0.5, 0))
        w.count = 150
        w.gain = 2        -- integers widen into float parameters
        w.enabled = false
        w.offset = zosl.Point3(1, 2, 3)
        w.corner = zosl.Point4(1, 2, 3, 4)
        w.glow = zosl.AColor(0.5, 0.25, 0.125, 1)
        w.label = "text ✓"
        w.weights = {1.5, 2.5}
        local c = zosl.create("Checker")
        w.map = c
        zosl.log(w.count, w.gain, w.enabled, w.offset, w.corner[4], w.glow.a, w.label, #w.weights, w.weights[2])
        assert(w.map == c and zosl.get("w1") == w)
        assert(w.offset[1] == 1 and w.offset.z == 3 and w.offset[4] == nil)
        c.u_tiling = 2.0          -- the map's UV generator parameters are the map's
        assert(c.u_tiling == 2.0 and c.wrap == true)
        w.map = nil
        assert(w.map == nil)
        local names = {}
        for _, o in ipairs(zosl.objects()) do names[#names + 1] = zosl.name(o) end
        zosl.log(table.concat(names, ","))
    )");
    // zosl.log joins its arguments with spaces, and floats keep a decimal point (gain 2 prints as
    // "2.0", corner[4] as "4.0"). The Checker created without a name is listed as "Checker001".
    EXPECT_EQ(lines, (std::vector<std::string>{"150 2.0 false Point3(1, 2, 3) 4.0 1.0 text ✓ 2 2.5", "w1,Checker001"}));
    // Reads the parameter block from C++ to confirm that the script's writes reached it, including
    // the non-ASCII label.
    auto* w = dynamic_cast<Widget*>(scene.Find(L"w1"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pblock->GetPoint4(Widget::corner), Point4(1, 2, 3, 4));
    EXPECT_STREQ(w->pblock->GetStr(Widget::label), L"text ✓");
}

TEST_F(Script, RangeAndKindErrorsNameTheParameter) {
    // w is a global, not a local, so each separate snippet in the table below can still reach it;
    // the engine keeps globals between RunString calls.
    run(R"(w = zosl.create("Widget"))");
    struct Case {
        const char* code;
        const char* text;
    };
    const Case cases[] = {
        {"w.count = 151", "parameter 'count': value out of range 0 .. 150"},
        {"w.count = -1", "parameter 'count': value out of range 0 .. 150"},
        {"w.gain = 1000.5", "parameter 'gain': value out of range 0 .. 1000"},
        {"w.count = 2.5", "parameter 'count': integer expected, got float"},
        {"w.tint = zosl.Point4(1, 2, 3, 4)", "parameter 'tint': Color expected, got Point4"},
        {"w.label = 3", "parameter 'label': string expected, got integer"},
        {"w.map = w", "parameter 'map': texture map or nil expected, got object"},
        {"w.nothing = 1", "Widget has no parameter or property 'nothing'"},
        {"local x = w.nothing", "Widget has no parameter, property or function 'nothing'"},
        {"zosl.create('NoSuchClass')", "create: unknown class 'NoSuchClass'"},
        {"w.paramCount = 3", "property 'paramCount' is read-only"},
    };
    // The second fails() call sits in the failure message, so it only runs when the expectation
    // fails, to show what the error actually said.
    for (const Case& c : cases) EXPECT_NE(fails(c.code).find(c.text), std::string::npos) << c.code << " -> " << fails(c.code);
    // Index 0 is the widget from the setup line. No case adds an object, because the one create in
    // the table names an unknown class and fails.
    auto* w = dynamic_cast<Widget*>(scene.Get(0));
    EXPECT_EQ(w->pblock->GetInt(Widget::count), 5);  // nothing was changed by the failures
    EXPECT_EQ(w->pblock->GetFloat(Widget::gain), 1.0f);
}

// Functions of the published interface are called with colon syntax, and its properties are read
// and written like fields. paramCount is 14 because the widget declares 14 parameters.
TEST_F(Script, PublishedInterfaceFunctionsAndPropertiesAreMembers) {
    run(R"(
        local w = zosl.create("Widget")
        assert(w.paramCount == 14)
        assert(w:scale(3) == 3.0 and w.gain == 3.0)
        assert(w:describe("it is") == "it is plain!")      -- keyword argument defaulted
        assert(w:describe("it is", "?") == "it is plain?")
        w.note = "changed"
        assert(w.note == "changed" and w:describe("now") == "now changed!")
        assert(w:sum({1, 2.5, 3}) == 6.5)
        local c = zosl.create("Checker")
        assert(w:mapOf() == nil and w:useMap(c) == true and w:mapOf() == c and w.map == c)
        assert(w:useMap(nil) and w.map == nil)
        local okMap, errMap = pcall(function() return w:useMap(3) end)
        assert(not okMap and errMap:find("Map, undefined or null expected"))
        local ok, err = pcall(function() return w:fail() end)
        assert(not ok)
        zosl.log(err)
        ok, err = pcall(function() return w:scale() end)
        zosl.log(err)
        ok, err = pcall(function() return w:scale(2000) end)
        zosl.log(err)
    )");
    // The three logged lines are the errors from fail(), from scale() with no argument, and from
    // scale(2000).
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("widget refused: nothing to do"), std::string::npos) << lines[0];
    // With no argument, _dispatch_fn still reads (*p)[0], and the table's range check throws. Its
    // text reaches the script unchanged.
    EXPECT_NE(lines[1].find("Invalid index passed into a Max SDK Tab::operator[]"), std::string::npos) << lines[1];
    // gain is 3.0 after scale(3), so 3 × 2000 = 6000 is beyond 1000. SetValue refuses it and the
    // dispatcher raises this error.
    EXPECT_NE(lines[2].find("gain: out of range"), std::string::npos) << lines[2];
}

TEST_F(Script, TimeAndKeysAnimateParameters) {
    run(R"(
        local w = zosl.create("Widget", "anim")
        w:setKey("gain", 0, 2.0)
        w:setKey("gain", 4800, 4.0)
        zosl.time = 2400
        assert(zosl.time == 2400)
        assert(w.gain == 3.0)
        w.gain = 10.0          -- a keyed parameter takes the change as a key at zosl.time
        zosl.time = 1200
        zosl.log(w.gain)
        local ok, err = pcall(function() w:setKey("corner", 10, zosl.Point4(1, 1, 1, 1)) end)
        zosl.log(err)
    )");
    ASSERT_EQ(lines.size(), 2u);
    // Keys at ticks 0 and 4800 give 3.0 at 2400. Assigning 10.0 at 2400 adds a key there, so at
    // 1200 gain is halfway between 2.0 and 10.0, which is 6.0.
    EXPECT_EQ(lines[0], "6.0");
    // corner is declared without P_ANIMATABLE, so setKey refuses it.
    EXPECT_NE(lines[1].find("parameter 'corner' is not animatable"), std::string::npos);
    // The script left the shared host time at 1200; this puts it back for later tests.
    GetCOREInterface()->SetTime(0);
}

TEST_F(Script, SaveResetAndLoadRestoreTheScene) {
    const auto path = (testScratchDir() / "script_test.zscn").string();
    // The path goes in as a global through its own run, because the engine keeps globals between
    // calls.
    run("path = '" + path + "'");
    run(R"(
        local w = zosl.create("Widget", "keep")
        w.count = 77
        w.map = zosl.create("Checker", "checks")
        w:setKey("gain", 100, 5.5)
        zosl.save(path)
        zosl.reset()
        assert(#zosl.objects() == 0 and zosl.get("keep") == nil)
        local ok, err = pcall(function() return w.count end)
        assert(not ok and err:find("no longer exists"))
        zosl.load(path)
        local k = zosl.get("keep")
        assert(k.count == 77 and k.map == zosl.get("checks"))
        zosl.time = 100
        assert(k.gain == 5.5)
        zosl.time = 0
        local ok2, err2 = pcall(zosl.load, path .. ".missing")
        zosl.log(err2)
    )");
    // Only the failed load of the missing file logs anything.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("load: cannot open scene file"), std::string::npos) << lines[0];
    // After reset and reload, the scene again holds exactly the widget and its checker.
    EXPECT_EQ(scene.Count(), 2);
    std::filesystem::remove(path);
}

TEST_F(Script, ScriptFileErrorsCarryTheLine) {
    const auto path = testScratchDir() / "script_error.lua";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("zosl.log('first')\nlocal w = zosl.create('Widget')\nw.count = 'many'\n", f);
        std::fclose(f);
    }
    std::string error;
    EXPECT_FALSE(engine.RunFile(path.string(), error));
    // The bad assignment is on the file's third line, so the error carries ":3:".
    EXPECT_NE(error.find(":3:"), std::string::npos) << error;
    EXPECT_NE(error.find("parameter 'count': integer expected, got string"), std::string::npos) << error;
    // Lines before the failing one have already run, so the first log survives the error.
    EXPECT_EQ(lines, std::vector<std::string>{"first"});
    std::filesystem::remove(path);
}

} // namespace
