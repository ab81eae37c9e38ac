// Which paths the editor lets a request touch, and its access token.
#include "apps/zosl/edit/access.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using zosl::edit::AccessToken;
using zosl::edit::FolderPolicy;

// Builds a real folder tree with symbolic links on disk, so that resolve is tested against the
// layout it would meet in use.
class FolderPolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the buffer ends up holding the created
        // folder's path.
        std::string pattern = (fs::temp_directory_path() / "zosl-edit-access-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Resolving links in the temporary path keeps root_ comparable with the resolved paths
        // that isWithin checks.
        root_ = fs::canonical(pattern);
        fs::create_directories(root_ / "shaders" / "sub");
        fs::create_directories(root_ / "readonly");
        // Its name begins with "shaders", so a plain string-prefix test against the allowed folder
        // would wrongly admit it.
        fs::create_directories(root_ / "shaders-elsewhere");
        std::ofstream(root_ / "shaders" / "a.osl") << "shader a() {}";
        std::ofstream(root_ / "secret.txt") << "x";
        // A link inside the allowed folder leading to a file outside it.
        fs::create_symlink(root_ / "secret.txt", root_ / "shaders" / "link-out.txt");
        // A link back to the root, so "up/secret.txt" looks like a path inside shaders but leads
        // out.
        fs::create_symlink(root_, root_ / "shaders" / "up");
        policy_.allow(root_ / "shaders", FolderPolicy::Access::Write);
        policy_.allow(root_ / "readonly", FolderPolicy::Access::Read);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    FolderPolicy policy_;
};

TEST_F(FolderPolicyTest, PathsInsideAllowedFoldersResolveAndOthersAreRefused) {
    struct Case {
        const char* path;
        FolderPolicy::Access access;
        bool allowed;
    };
    // Each case is a path relative to root_/shaders, the access asked and whether it must resolve.
    // "sub/new.oso" does not exist yet and still resolves for writing; "sub/../a.osl" stays inside
    // once normalised; the two "../readonly" cases show access is checked per folder, Read passing
    // and Write refused.
    const Case cases[] = {
        {.path = "a.osl", .access = FolderPolicy::Access::Read, .allowed = true},
        {.path = "sub/new.oso", .access = FolderPolicy::Access::Write, .allowed = true},  // not there yet
        {.path = "sub/../a.osl", .access = FolderPolicy::Access::Write, .allowed = true},
        {.path = "../secret.txt", .access = FolderPolicy::Access::Read, .allowed = false},
        {.path = "sub/../../secret.txt", .access = FolderPolicy::Access::Read, .allowed = false},
        {.path = "link-out.txt", .access = FolderPolicy::Access::Read, .allowed = false},   // a link leading out
        {.path = "up/secret.txt", .access = FolderPolicy::Access::Read, .allowed = false},  // through a folder link
        {.path = "/etc/passwd", .access = FolderPolicy::Access::Read, .allowed = false},
        {.path = "../shaders-elsewhere/x.osl", .access = FolderPolicy::Access::Write, .allowed = false},  // a prefix
        {.path = "../readonly/x.osl", .access = FolderPolicy::Access::Read, .allowed = true},
        {.path = "../readonly/x.osl", .access = FolderPolicy::Access::Write, .allowed = false},
        {.path = "", .access = FolderPolicy::Access::Read, .allowed = false},
    };
    for (const Case& c : cases) {
        std::string error;
        // The last but one argument is the folder that relative paths are taken from.
        const auto resolved = policy_.resolve(c.path, c.access, root_ / "shaders", error);
        EXPECT_EQ(resolved.has_value(), c.allowed) << c.path << ": " << error;
        // A resolved path must lie under the temporary root, and every refusal must come with a
        // message.
        if (resolved)
            EXPECT_TRUE(zosl::edit::isWithin(*resolved, root_));
        else
            EXPECT_FALSE(error.empty()) << c.path;
    }
}

TEST(AccessToken, IsRandomAndMatchesOnlyItself) {
    const AccessToken a, b;
    EXPECT_EQ(a.value().size(), 32u);
    // Two tokens built by default differ.
    EXPECT_NE(a.value(), b.value());
    EXPECT_TRUE(a.matches(a.value()));
    EXPECT_FALSE(a.matches(b.value()));
    EXPECT_FALSE(a.matches(""));
    // A value one character short of the token is refused, so matching covers the whole string and
    // not a prefix.
    EXPECT_FALSE(a.matches(a.value().substr(0, 31)));
    // A token built from an empty string matches nothing, not even an empty string.
    EXPECT_FALSE(AccessToken("").matches(""));
}

} // namespace
