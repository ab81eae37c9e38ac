// The editor opened on a render scene (the JSON scene `zosl render` reads):
// which object it edits, where its scene is saved, and which files the page
// may read around the shader.
#include "apps/zosl/edit/edit_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace zosl::edit;
using nlohmann::json;

// The shader lives beside the scene's folder, with a header of its own.
constexpr const char* kPaint = R"(#include "paint_lib.h"
shader paint(float amount = 0.5 [[ float min = 0, float max = 2 ]], output color Cout = 0)
{
    Cout = paintColor() * amount;
}
)";
// The header that paint.osl includes, kept beside it in the shaders folder; readSource must return
// exactly this text.
constexpr const char* kPaintLib = "color paintColor() { return color(0.2, 0.4, 0.6); }\n";

// Two OSL materials share one shader two folders up. "paint" sets amount to 0.25 against the
// shader's default of 0.5, while "second" leaves it unset. The first material, "floor", is not
// OSL, so a session opened with no name or kind should land on "paint".
constexpr const char* kScene = R"({
  "materials": {
    "floor": {"class": "diffuse"},
    "paint": {"class": "ZephraOSLMtl", "shader_file": "../shaders/paint.osl", "amount": 0.25},
    "second": {"class": "ZephraOSLMtl", "shader_file": "../shaders/paint.osl"}
  },
  "objects": [
    {"shape": "plane", "material": "floor"},
    {"shape": "sphere", "material": "paint"},
    {"shape": "sphere", "center": [2, 0, 0], "material": "second"}
  ]
})";

// Reads the whole file into a string. A file that cannot be opened yields an empty string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Looks the tweak up by name in the session's model. On a miss it records a non-fatal failure and
// returns -1, so the caller's float comparison fails too while the test keeps going.
float tweakValue(EditSession& session, const std::string& name) {
    const json model = session.model();
    for (const json& t : model["tweaks"])
        if (t["name"] == name)
            return t["value"].get<float>();
    ADD_FAILURE() << "no tweak " << name << " in " << model["tweaks"].dump();
    return -1;
}

// Lays out root/scene/shot.json and root/shaders/{paint.osl, paint_lib.h}, with secret.txt in the
// root outside both folders. Only the scene folder is given write access.
class SceneSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Canonical, so that expected paths built from root_ match the resolved absolute paths the
        // session reports in its model.
        root_ = fs::canonical(testScratchDir());
        fs::create_directories(root_ / "scene");
        fs::create_directories(root_ / "shaders");
        std::ofstream(root_ / "shaders" / "paint.osl") << kPaint;
        std::ofstream(root_ / "shaders" / "paint_lib.h") << kPaintLib;
        std::ofstream(root_ / "secret.txt") << "not for the page\n";
        sceneFile_ = root_ / "scene" / "shot.json";
        std::ofstream(sceneFile_) << kScene;
        // As `zosl edit` allows it: the opened file's folder.
        folders_.allow(root_ / "scene", FolderPolicy::Access::Write);
    }
    // Removes the whole tree, including files the tests write, such as other.json, textured.json
    // and shot.zscn.
    void TearDown() override { fs::remove_all(root_); }

    // An empty object name with no kind picks the first OSL material. On failure the result is
    // null and error holds the reason.
    std::unique_ptr<EditSession> open(const fs::path& file, const std::string& object, std::string& error,
                                      std::optional<ObjectKind> kind = std::nullopt) {
        return EditSession::fromRenderScene(file, {.name = object, .kind = kind}, folders_, root_ / "scene", error);
    }

    fs::path root_, sceneFile_;
    FolderPolicy folders_;
};

TEST_F(SceneSessionTest, EditsTheFirstOrTheNamedOSLMaterial) {
    std::string error;
    auto first = open(sceneFile_, "", error);
    ASSERT_TRUE(first) << error;
    json m = first->model();
    EXPECT_EQ(m["class"], "ZephraOSLMtl");
    EXPECT_EQ(m["shader_file"], (root_ / "shaders" / "paint.osl").string());
    EXPECT_TRUE(m["loaded"].get<bool>()) << m["log"];
    EXPECT_FLOAT_EQ(tweakValue(*first, "amount"), 0.25f); // the scene's value, so it is "paint"
    // The host scene goes beside the render scene, with the same stem and a .zscn extension.
    EXPECT_EQ(m["scene_file"], (root_ / "scene" / "shot.zscn").string());

    auto second = open(sceneFile_, "second", error);
    ASSERT_TRUE(second) << error;
    // "second" gives no amount in the scene, so the shader's default of 0.5 shows.
    EXPECT_FLOAT_EQ(tweakValue(*second, "amount"), 0.5f);

    // A kind picks the first object of that kind; the scene has no OSL texture.
    auto material = open(sceneFile_, "", error, ObjectKind::Material);
    ASSERT_TRUE(material) << error;
    EXPECT_FLOAT_EQ(tweakValue(*material, "amount"), 0.25f);
    EXPECT_FALSE(open(sceneFile_, "", error, ObjectKind::Texture));
    EXPECT_NE(error.find("has no OSL texture"), std::string::npos) << error;
    // Here the only OSL texture is a colour map nested inside the diffuse "floor" material, and it
    // carries its own amount of 1.5.
    const fs::path textured = root_ / "scene" / "textured.json";
    std::ofstream(textured) << R"({"materials": {
        "paint": {"class": "ZephraOSLMtl", "shader_file": "../shaders/paint.osl"},
        "floor": {"class": "diffuse", "color": {"map": "ZephraOSLTex", "shader_file": "../shaders/paint.osl", "amount": 1.5}}},
      "objects": [{"shape": "plane", "material": "floor"}, {"shape": "sphere", "material": "paint"}]})";
    auto texture = open(textured, "", error, ObjectKind::Texture);
    ASSERT_TRUE(texture) << error;
    EXPECT_EQ(texture->model()["class"], "ZephraOSLTex");
    EXPECT_FLOAT_EQ(tweakValue(*texture, "amount"), 1.5f);

    // Each case gives a scene text, an object name and a fragment its error must contain.
    struct Refusal {
        const char* scene;  // null: the test's scene
        const char* object;
        const char* says;
    };
    // In order: a named material that exists but is not OSL, broken JSON, an inline non-OSL
    // material, and an OSL material without shader_file, whose error names where it sits.
    const Refusal refusals[] = {
        {.scene = nullptr, .object = "floor", .says = "no OSL material named 'floor' (its OSL materials: 'paint', 'second')"},
        {.scene = R"({"objects": [,]})", .object = "", .says = "invalid JSON"},
        {.scene = R"({"objects": [{"shape": "sphere", "material": {"class": "diffuse"}}]})",
         .object = "",
         .says = "has no OSL material or texture map"},
        {.scene = R"({"materials": {"m": {"class": "ZephraOSLMtl", "amount": 1}}, "objects": []})",
         .object = "",
         .says = "materials.m"},
    };
    // Each scene is written to other.json with truncation, so no case sees the previous text.
    // Clearing error makes find() see only this case's message.
    for (const Refusal& r : refusals) {
        fs::path file = sceneFile_;
        if (r.scene) {
            file = root_ / "scene" / "other.json";
            std::ofstream(file, std::ios::trunc) << r.scene;
        }
        error.clear();
        EXPECT_FALSE(open(file, r.object, error)) << r.says;
        EXPECT_NE(error.find(r.says), std::string::npos) << error;
    }
}

TEST_F(SceneSessionTest, SavingWritesAHostSceneAndNeverTheRenderScene) {
    std::string error;
    auto session = open(sceneFile_, "", error);
    ASSERT_TRUE(session) << error;
    ASSERT_TRUE(session->setTweak("amount", 0.75).succeeded());

    const Outcome overwrite = session->saveScene("shot.json");
    EXPECT_EQ(overwrite.status, Outcome::Status::BadRequest);
    EXPECT_NE(overwrite.message.find("only reads"), std::string::npos) << overwrite.message;
    EXPECT_EQ(readFile(sceneFile_), kScene);

    ASSERT_TRUE(session->saveScene("shot.zscn").succeeded());
    // Dropping the session first means the reopened one sees only what was written to shot.zscn.
    session.reset();
    // The host scene holds the edited object under its material's name.
    auto reopened = EditSession::fromSceneFile(root_ / "scene" / "shot.zscn", {.name = "paint"}, folders_, root_ / "scene", error);
    ASSERT_TRUE(reopened) << error;
    EXPECT_FLOAT_EQ(tweakValue(*reopened, "amount"), 0.75f);
    EXPECT_EQ(reopened->model()["shader_file"], (root_ / "shaders" / "paint.osl").string());
    // Only the edited object went into the host scene, so "second" is absent from it.
    EXPECT_FALSE(EditSession::fromSceneFile(root_ / "scene" / "shot.zscn", {.name = "second"}, folders_, root_ / "scene", error));
    EXPECT_NE(error.find("no object named 'second'"), std::string::npos) << error;
    const SceneObjectChoice texture{.kind = ObjectKind::Texture};
    EXPECT_FALSE(EditSession::fromSceneFile(root_ / "scene" / "shot.zscn", texture, folders_, root_ / "scene", error));
    EXPECT_NE(error.find("holds no OSL texture"), std::string::npos) << error;
}

TEST_F(SceneSessionTest, ThePageReadsTheShadersFolderButWritesOnlyWhereAllowed) {
    std::string error;
    auto session = open(sceneFile_, "", error);
    ASSERT_TRUE(session) << error;
    const json m = session->model();
    EXPECT_EQ(m["source"], kPaint);
    EXPECT_FALSE(m["source_editable"].get<bool>()); // its folder was not given to write in

    std::string text;
    // Relative paths resolve from the scene folder, so this reaches the shaders folder next to it.
    EXPECT_TRUE(session->readSource("../shaders/paint_lib.h", text).succeeded());
    EXPECT_EQ(text, kPaintLib);
    // These are a file outside both folders, a path that climbs back out through shaders, and an
    // absolute system path; each must be refused.
    for (const char* refused : {"../secret.txt", "../shaders/../secret.txt", "/etc/passwd"})
        EXPECT_EQ(session->readSource(refused, text).status, Outcome::Status::Forbidden) << refused;
    // The shaders folder may be read but was never allowed for writing, so the export is refused
    // and nothing appears there.
    EXPECT_EQ(session->exportSource("../shaders/copy.osl").status, Outcome::Status::Forbidden);
    EXPECT_FALSE(fs::exists(root_ / "shaders" / "copy.osl"));
}

} // namespace
