// The editor's server as the page uses it: requests over HTTP on the loopback
// address, answered from a real shader object.
#include "apps/zosl/edit/edit_server.h"
#include "apps/zosl/edit/edit_session.h"
#include "apps/zosl/edit/file_watcher.h"
#include "apps/zosl/edit/preview.h"
#include "osl/osl_include_paths.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace zosl::edit;
using nlohmann::json;

// Thirty-two characters, the length a generated token has; the fixture gives it to the server and
// sends it in the X-Zosl-Token header.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// A folder on the OSL include path, as a studio's shader library would be:
// shaders include its headers, and the page may read them.
const fs::path kIncludeFolder = fs::path(ZOSL_SOURCE_DIR) / "tests" / "edit" / "include";
// Runs during static initialisation, before any test. It appends the include folder to whatever
// the variable already holds, joined with ";", so earlier entries stay ahead of it; the include
// test checks the result rather than failing here.
const bool includePathSet = [] {
    std::string value = kIncludeFolder.string();
    if (const char* before = std::getenv(OSLIncludePaths::kVariable))
        value = std::string(before) + ";" + value;
    return setenv(OSLIncludePaths::kVariable, value.c_str(), 1) == 0;
}();

// The metadata gives the tests their cases: amount has the range 0 to 2 and the label "Strength",
// and mode's options string yields three presets. Tests edit this text by finding fragments such
// as "int mode", "float amount", "A = mode;" and "(u + v)", so those must stay in it.
constexpr const char* kShader = R"(shader tint(float amount = 0.5 [[ float min = 0, float max = 2, string label = "Strength" ]],
            color base = color(0.8, 0.3, 0.1),
            int mode = 1 [[ string widget = "mapper", string options = "One:0|Two:1|Three:2" ]],
            output color Cout = 0, output float A = 1)
{
    Cout = base * amount * (u + v);
    A = mode;
}
)";

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class EditServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zosl-edit-server-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Resolving links here keeps the paths the session reports, such as shader_file, equal to
        // the ones the tests build.
        root_ = fs::canonical(pattern);
        fs::create_directories(root_ / "work");
        shader_ = root_ / "work" / "tint.osl";
        std::ofstream(shader_) << kShader;
        // An identical shader outside the allowed folder, a target that every request for it must
        // be refused.
        std::ofstream(root_ / "outside.osl") << kShader;

        FolderPolicy folders;
        // Only the work folder may be written; the include folder is readable through the include
        // path.
        folders.allow(root_ / "work", FolderPolicy::Access::Write);
        // The session opens the shader at once, and relative paths in requests resolve against
        // root_/work.
        session_ = std::make_unique<EditSession>(ObjectKind::Texture, folders, root_ / "work");
        ASSERT_TRUE(session_->open(shader_.string()).succeeded());
        // A 32-pixel square preview with a budget of three samples, which the refinement test
        // waits for.
        preview_ = std::make_unique<Preview>(*session_, PreviewSettings{.size = 32, .coarseDivisor = 4, .maxSamples = 3});
        // Every change restarts the preview; the listener captures this, which is why TearDown
        // clears it before preview_ is destroyed.
        session_->setChangeListener([this] { preview_->restart(); });
        // Polls the file the session currently reports every 50 ms and tells the session when it
        // changed on disk; the on-disk reload test depends on it.
        watcher_ = std::make_unique<FileWatcher>([this] { return session_->watchedFile(); },
                                                 [this] { session_->fileChangedOnDisk(); },
                                                 std::chrono::milliseconds(50));
        server_ = std::make_unique<EditServer>(*session_, *preview_, AccessToken(kToken));
        // Port 0 lets the system pick a free port; bind returns the one chosen.
        port_ = server_->bind(0);
        ASSERT_GT(port_, 0);
        // serve blocks until stop, so it runs on its own thread while the test sends requests.
        serving_ = std::thread([this] { server_->serve(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        // Twenty seconds, longer than the 10-second waits that frame requests ask the server for.
        client_->set_read_timeout(20);
        headers_ = {{"X-Zosl-Token", kToken}};
    }

    void TearDown() override {
        // The order matters: the serving thread is stopped and joined before anything it uses is
        // destroyed; the watcher goes next because its callbacks use session_; the listener
        // pointing at preview_ is cleared; and the preview, built on the session, goes before it.
        // The folder is removed last.
        if (server_)
            server_->stop();
        if (serving_.joinable())
            serving_.join();
        server_.reset();
        watcher_.reset();
        if (session_)
            session_->setChangeListener({});
        preview_.reset();
        session_.reset();
        fs::remove_all(root_);
    }

    json model() {
        auto res = client_->Get("/api/model", headers_);
        EXPECT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        return json::parse(res->body);
    }

    // Returns JSON null when no parameter has that name, so tests can check is_null for one that
    // should or should not exist.
    json tweak(const json& m, const std::string& name) {
        for (const json& t : m["tweaks"])
            if (t["name"] == name)
                return t;
        return nullptr;
    }

    // The control of the page's dialog bound to a parameter, by window class.
    json dialogControl(const json& m, const std::string& name, const std::string& windowClass) {
        // Walks every rollout's controls and returns the first whose bound parameter and window
        // class both match, or null.
        for (const json& rollout : m["dialog"]["rollouts"])
            for (const json& c : rollout["controls"])
                if (c.contains("param") && c["param"].value("shader_parameter", "") == name && c["class"] == windowClass)
                    return c;
        return nullptr;
    }

    httplib::Result post(const std::string& path, const json& body) {
        // Every request sent this way carries the token header.
        return client_->Post(path.c_str(), headers_, body.dump(), "application/json");
    }

    // Waits (bounded) until the model satisfies `ready`.
    template <class F>
    json waitForModel(F ready) {
        // The wait is bounded at 10 seconds; the last model is returned even if it never got
        // ready, so the caller's assertions report with its contents.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        json m = model();
        while (!ready(m) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m = model();
        }
        return m;
    }

    fs::path root_, shader_;
    std::unique_ptr<EditSession> session_;
    std::unique_ptr<Preview> preview_;
    std::unique_ptr<FileWatcher> watcher_;
    std::unique_ptr<EditServer> server_;
    std::thread serving_;
    int port_ = -1;
    std::unique_ptr<httplib::Client> client_;
    httplib::Headers headers_;
};

TEST_F(EditServerTest, EveryRequestNeedsTheToken) {
    // The page, its script and every API path answer 401 without the token, and also with a
    // well-formed but wrong one.
    for (const char* path : {"/", "/app.js", "/api/model", "/api/frame?wait=0", "/api/stats"}) {
        auto bare = client_->Get(path);
        ASSERT_TRUE(bare) << path;
        EXPECT_EQ(bare->status, 401) << path;
        EXPECT_NE(bare->body.find("access token"), std::string::npos) << path;
        auto wrong = client_->Get(path, {{"X-Zosl-Token", "ffffffffffffffffffffffffffffffff"}});
        EXPECT_EQ(wrong->status, 401) << path;
    }
    auto post = client_->Post("/api/tweak", R"({"name":"amount","value":1})", "application/json");
    EXPECT_EQ(post->status, 401);
    // amount still holds its default 0.5, so the refused post changed nothing.
    EXPECT_FLOAT_EQ(tweak(model(), "amount")["value"].get<float>(), 0.5f);

    // The page takes the token from its address and hands it to its assets.
    auto page = client_->Get((std::string("/?token=") + kToken).c_str());
    // With the token in the query the page is served, and it passes the token on in the script's
    // address so the browser's request for app.js is accepted.
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find(std::string("app.js?token=") + kToken), std::string::npos);
    EXPECT_TRUE(page->has_header("Content-Security-Policy"));
}

TEST_F(EditServerTest, BadRequestsAreRefusedWithAClearMessage) {
    struct Case {
        const char* path;
        std::string body;
        int status;
        const char* says;
    };
    // Each case pairs a request with the status and a phrase its reply must contain: 400 for
    // malformed or mistyped input, 404 for an unknown parameter, 403 for a path outside the
    // allowed folders, 413 for a body one byte over kLargestBody. The value 7 lies beyond amount's
    // max of 2, and mode's three options leave index 9 without a preset.
    const Case cases[] = {
        {.path = "/api/tweak", .body = "not json", .status = 400, .says = "JSON object"},
        {.path = "/api/tweak", .body = R"({"value": 1})", .status = 400, .says = "'name'"},
        {.path = "/api/tweak", .body = R"({"name": "nothing", "value": 1})", .status = 404, .says = "no parameter"},
        {.path = "/api/tweak", .body = R"({"name": "amount", "value": 7})", .status = 400, .says = "out of range"},
        {.path = "/api/tweak", .body = R"({"name": "amount", "value": "x"})", .status = 400, .says = "number"},
        {.path = "/api/tweak", .body = R"({"name": "base", "value": [1, 2]})", .status = 400, .says = "3 numbers"},
        {.path = "/api/preset", .body = R"({"name": "mode", "index": 9})", .status = 400, .says = "no preset"},
        {.path = "/api/menu", .body = R"({"command": "format"})", .status = 400, .says = "unknown command"},
        {.path = "/api/menu",
         .body = R"({"command": "open", "path": "../outside.osl"})",
         .status = 403,
         .says = "outside the folders"},
        {.path = "/api/menu",
         .body = R"({"command": "save_scene", "path": "/tmp/../etc/scene.zscn"})",
         .status = 403,
         .says = "outside the folders"},
        {.path = "/api/menu",
         .body = R"({"command": "export", "path": "sub/../../escape.osl"})",
         .status = 403,
         .says = "outside the folders"},
        {.path = "/api/tweak",
         .body = R"({"name": "base", "map": {"class": "Bitmap", "filename": "../outside.osl"}})",
         .status = 400,
         .says = "does not take a texture map"},
        {.path = "/api/compile", .body = std::string(EditServer::kLargestBody + 1, ' '), .status = 413, .says = "larger"},
    };
    for (const Case& c : cases) {
        auto res = client_->Post(c.path, headers_, c.body, "application/json");
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path << " " << c.body.substr(0, 80);
        EXPECT_NE(res->body.find(c.says), std::string::npos) << res->body;
    }
    // Reading a file is held to the same folders as writing one.
    auto file = client_->Get("/api/file?path=../outside.osl", headers_);
    EXPECT_EQ(file->status, 403);
    // The refused export left nothing behind.
    EXPECT_FALSE(fs::exists(root_ / "escape.osl"));
    // Nothing of it reached the object.
    const json m = model();
    EXPECT_FLOAT_EQ(tweak(m, "amount")["value"].get<float>(), 0.5f);
    // The refused open did not replace the loaded shader.
    EXPECT_EQ(m["shader_file"], shader_.string());
}

TEST_F(EditServerTest, ValuesAndPresetsReachTheObjectAndRestartThePreview) {
    const json before = model();
    // The control kind follows each parameter's type and metadata, and mode's options string gives
    // three presets.
    EXPECT_EQ(tweak(before, "amount")["param"]["control"], "spinner");
    EXPECT_EQ(tweak(before, "base")["param"]["control"], "color_swatch");
    EXPECT_EQ(tweak(before, "mode")["presets"].size(), 3u);

    // Waits up to 10 seconds for the first frame after sequence 0; its sequence number is where
    // the later waits start.
    auto frame = client_->Get("/api/frame?after=0&wait=10000", headers_);
    ASSERT_EQ(frame->status, 200);
    const uint64_t seen = std::stoull(frame->get_header_value("X-Frame-Sequence"));

    ASSERT_EQ(post("/api/tweak", {{"name", "amount"}, {"value", 1.25}})->status, 200);
    ASSERT_EQ(post("/api/tweak", {{"name", "base"}, {"value", {0.1, 0.2, 0.3}}})->status, 200);
    ASSERT_EQ(post("/api/preset", {{"name", "mode"}, {"index", 2}})->status, 200);
    const json after = model();
    // The revision grows with applied changes.
    EXPECT_GT(after["revision"].get<int>(), before["revision"].get<int>());
    EXPECT_FLOAT_EQ(tweak(after, "amount")["value"].get<float>(), 1.25f);
    EXPECT_EQ(tweak(after, "base")["value"], json({0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(tweak(after, "mode")["value"], 2);
    // The page draws its rows from the dialog, which shows the new values.
    const json amountEdit = dialogControl(after, "amount", "CustEdit");
    // The dialog's edit control for amount shows the new value with the label from the metadata,
    // and is not an integer control; the combo box for mode selects index 2.
    EXPECT_FLOAT_EQ(amountEdit["param"]["value"].get<float>(), 1.25f) << amountEdit;
    EXPECT_EQ(amountEdit["param"]["name"], "Strength"); // the block's parameter carries the label
    EXPECT_FALSE(amountEdit["param"]["integer"].get<bool>());
    const json modeList = dialogControl(after, "mode", "ComboBox");
    EXPECT_EQ(modeList["selected"], 2) << modeList;
    EXPECT_TRUE(modeList["param"]["integer"].get<bool>());
    EXPECT_EQ(dialogControl(after, "base", "ColorSwatch")["param"]["value"], json({0.1f, 0.2f, 0.3f}));

    // The preview starts over for the new revision (a coarse frame whose
    // latency is measured first) and refines it to the sample budget.
    int samples = 0;
    const int revision = after["revision"].get<int>();
    // Each request waits for the next frame after the last sequence seen; frames of older
    // revisions are skipped. The loop ends when a frame of the new revision reports three samples,
    // the preview's budget, and every such frame holds 32 by 32 pixels of 4 bytes.
    for (uint64_t sequence = seen; samples < 3;) {
        auto res = client_->Get(("/api/frame?wait=10000&after=" + std::to_string(sequence)).c_str(), headers_);
        ASSERT_EQ(res->status, 200);
        sequence = std::stoull(res->get_header_value("X-Frame-Sequence"));
        if (std::stoi(res->get_header_value("X-Frame-Revision")) < revision)
            continue;
        EXPECT_EQ(res->body.size(), 32u * 32u * 4u);
        samples = std::stoi(res->get_header_value("X-Frame-Samples"));
    }
    const json stats = json::parse(client_->Get("/api/stats", headers_)->body);
    // The statistics count changes, time the latency of the last one and count refinement passes.
    EXPECT_GE(stats["changes"].get<int>(), 2);
    EXPECT_GT(stats["last_latency_ms"].get<double>(), 0.0);
    EXPECT_GE(stats["refinement_passes"].get<int>(), 2);
}

TEST_F(EditServerTest, ACompileErrorKeepsTheShaderAndAFixShadesAgain) {
    ASSERT_EQ(post("/api/tweak", {{"name", "amount"}, {"value", 1.5}})->status, 200);
    std::string broken = kShader;
    broken.replace(broken.find("Cout = base"), 4, "Cout ="); // line 6: "Cout == base ..."
    broken.replace(broken.find("A = mode;"), 9, "A = mode");  // line 7 loses its semicolon

    auto failed = post("/api/compile", {{"source", broken}});
    // A source that fails to compile answers 422. The log names the file, the file on disk keeps
    // the source that last compiled, and the loaded shader with its tweaked amount stays.
    ASSERT_EQ(failed->status, 422);
    const json m = model();
    EXPECT_NE(m["log"].get<std::string>().find("tint.osl:"), std::string::npos) << m["log"];
    EXPECT_EQ(readFile(shader_), kShader); // the file keeps what compiled
    EXPECT_TRUE(m["loaded"].get<bool>());
    EXPECT_FLOAT_EQ(tweak(m, "amount")["value"].get<float>(), 1.5f);

    std::string fixed = kShader;
    // Adds a parameter gain ahead of mode; a successful compile also writes the source into the
    // shader file.
    fixed.replace(fixed.find("int mode"), 3, "float gain = 2, int");
    auto ok = post("/api/compile", {{"source", fixed}});
    ASSERT_EQ(ok->status, 200) << ok->body;
    EXPECT_EQ(readFile(shader_), fixed);
    const json after = model();
    EXPECT_FALSE(tweak(after, "gain").is_null());
    // amount keeps 1.5 across the reload because a parameter of the same name and type exists in
    // the new shader.
    EXPECT_FLOAT_EQ(tweak(after, "amount")["value"].get<float>(), 1.5f); // kept by name and type
}

TEST_F(EditServerTest, AMapWiredFromThePageIsNamedAndSurvivesAReload) {
    std::string withMap = kShader;
    // Adds a string parameter, pattern, which can take a map.
    withMap.replace(withMap.find("int mode"), 3, "string pattern = \"\", int");
    ASSERT_EQ(post("/api/compile", {{"source", withMap}})->status, 200);
    struct Refusal {
        json map;
        int status;
        const char* says;
    };
    // A Bitmap file outside the folders gives 403; a file name that is not text, a setting the
    // class lacks and an unknown class give 400.
    const Refusal refusals[] = {
        {.map = {{"class", "Bitmap"}, {"filename", "../outside.png"}}, .status = 403, .says = "outside the folders"},
        {.map = {{"class", "Bitmap"}, {"filename", 3}}, .status = 400, .says = "a file name is text"},
        {.map = {{"class", "Checker"}, {"no_such_setting", 1}}, .status = 400, .says = "no such setting"},
        {.map = {{"class", "Shell"}}, .status = 400, .says = "unknown map class"},
    };
    for (const Refusal& r : refusals) {
        auto res = post("/api/tweak", {{"name", "pattern"}, {"map", r.map}});
        EXPECT_EQ(res->status, r.status) << r.map;
        EXPECT_NE(res->body.find(r.says), std::string::npos) << res->body;
    }
    EXPECT_TRUE(tweak(model(), "pattern")["value"].is_null()); // nothing was wired
    // A Checker with its default settings is accepted, and the parameter's value becomes a name
    // that the dialog's button shows.
    ASSERT_EQ(post("/api/tweak", {{"name", "pattern"}, {"map", {{"class", "Checker"}}}})->status, 200);
    const json wired = model();
    const std::string name = tweak(wired, "pattern")["value"].get<std::string>();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(dialogControl(wired, "pattern", "CustButton")["text"], name); // the button names the map

    // Compiling a change reloads the shader keeping values: the map stays wired.
    std::string changed = withMap;
    // Replaces the word "float" of "float amount" to add gain ahead of it; the reload keeps
    // pattern wired by name.
    changed.replace(changed.find("float amount"), 5, "float gain = 1, float");
    ASSERT_EQ(post("/api/compile", {{"source", changed}})->status, 200);
    EXPECT_EQ(tweak(model(), "pattern")["value"], name);
}

TEST_F(EditServerTest, AQuickShaderCompilesInTheObjectAndKeepsItsShaderOnErrors) {
    // With the Quick Shader on, compiled source goes into the object rather than the file.
    ASSERT_EQ(post("/api/quick_shader", {{"on", true}})->status, 200);
    EXPECT_TRUE(model()["quick_shader"].get<bool>());
    const std::string source = "shader quick(float q = 2, output color Cout = 0) { Cout = q; }\n";
    auto res = post("/api/compile", {{"source", source}});
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_EQ(post("/api/tweak", {{"name", "q"}, {"value", 3}})->status, 200);
    // A change that compiles to the same code (a comment) is a success too,
    // and keeps the values.
    res = post("/api/compile", {{"source", "// quick\n" + source}});
    // A change that only adds a comment succeeds and keeps q at 3.
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_FLOAT_EQ(tweak(model(), "q")["value"].get<float>(), 3.0f);
    // Missing semicolon after "Cout = q": the compile fails with 422, and the previous quick
    // shader stays loaded with q at 3.
    res = post("/api/compile", {{"source", "shader quick(float q = 2, output color Cout = 0) { Cout = q }\n"}});
    EXPECT_EQ(res->status, 422) << res->body;
    const json m = model();
    EXPECT_TRUE(m["loaded"].get<bool>());
    EXPECT_FLOAT_EQ(tweak(m, "q")["value"].get<float>(), 3.0f);
    EXPECT_EQ(readFile(shader_), kShader); // a Quick Shader never writes the file
}

TEST_F(EditServerTest, AShaderChangedOnDiskReloadsKeepingItsValues) {
    ASSERT_EQ(post("/api/tweak", {{"name", "amount"}, {"value", 1.75}})->status, 200);
    std::string changed = kShader;
    changed.replace(changed.find("int mode"), 3, "float extra = 3, int");
    {
        // The stream closes at the end of its scope, so the whole text is on disk before the wait;
        // the watcher notices the change and the session reloads.
        std::ofstream out(shader_, std::ios::trunc);
        out << changed;
    }
    const json m = waitForModel([&](const json& m) { return !tweak(m, "extra").is_null(); });
    ASSERT_FALSE(tweak(m, "extra").is_null()) << m.dump();
    // amount keeps 1.75 across a reload from disk.
    EXPECT_FLOAT_EQ(tweak(m, "amount")["value"].get<float>(), 1.75f);

    // A save with a mistake reports it and keeps the shader.
    {
        std::ofstream out(shader_, std::ios::trunc);
        out << "shader tint(float amount = 1 { }\n";
    }
    const json broken = waitForModel([](const json& m) { return m["log"].get<std::string>().find("tint.osl:1") != std::string::npos; });
    EXPECT_NE(broken["log"].get<std::string>().find("tint.osl:1"), std::string::npos) << broken["log"];
    EXPECT_FALSE(tweak(broken, "extra").is_null());
}

TEST_F(EditServerTest, TheIncludeFoldersAreReadableButNothingBesideThem) {
    // Depends on the static initialiser having put the include folder on the path.
    ASSERT_TRUE(includePathSet);
    std::string including = kShader;
    // The shader now calls ramp, so it compiles only if ramp.h is found through the include path.
    including.insert(0, "#include \"ramp.h\"\n");
    including.replace(including.find("(u + v)"), 7, "ramp(u + v)");
    auto compiled = post("/api/compile", {{"source", including}});
    ASSERT_EQ(compiled->status, 200) << compiled->body;

    // A header in the include folder can be read by its absolute path.
    auto header = client_->Get(("/api/file?path=" + (kIncludeFolder / "ramp.h").string()).c_str(), headers_);
    ASSERT_EQ(header->status, 200) << header->body;
    EXPECT_NE(header->body.find("float ramp(float x)"), std::string::npos);
    // The folder is on the include path; its neighbours are not.
    const fs::path beside = kIncludeFolder / ".." / "CMakeLists.txt";
    // The file must exist, so that the 403 below comes from the folder rule and not from a missing
    // file; the allowance covers the include folder, not its parent.
    ASSERT_TRUE(fs::exists(beside));
    EXPECT_EQ(client_->Get(("/api/file?path=" + beside.string()).c_str(), headers_)->status, 403);
    EXPECT_EQ(client_->Get("/api/file?path=../outside.osl", headers_)->status, 403);
    // Reading is all: nothing is written into an include folder.
    auto exported = post("/api/menu", {{"command", "export"}, {"path", (kIncludeFolder / "copy.osl").string()}});
    // Include folders are only readable: an export into one is refused and creates no file.
    EXPECT_EQ(exported->status, 403);
    EXPECT_FALSE(fs::exists(kIncludeFolder / "copy.osl"));
}

TEST_F(EditServerTest, FileActionsWriteInsideTheAllowedFolder) {
    // Relative paths resolve in the work folder; the object code written there contains the
    // shader's name.
    auto saved = post("/api/menu", {{"command", "save_object_code"}, {"path", "tint.oso"}});
    ASSERT_EQ(saved->status, 200) << saved->body;
    EXPECT_NE(readFile(root_ / "work" / "tint.oso").find("shader tint"), std::string::npos);
    ASSERT_EQ(post("/api/menu", {{"command", "export"}, {"path", "copy.osl"}})->status, 200);
    EXPECT_EQ(readFile(root_ / "work" / "copy.osl"), kShader);
    ASSERT_EQ(post("/api/menu", {{"command", "save_scene"}, {"path", "scene.zscn"}})->status, 200);
    EXPECT_GT(fs::file_size(root_ / "work" / "scene.zscn"), 8u);
    // Clearing leaves the object with no parameters to tweak.
    ASSERT_EQ(post("/api/menu", {{"command", "clear"}})->status, 200);
    EXPECT_TRUE(model()["tweaks"].empty());
}

} // namespace
