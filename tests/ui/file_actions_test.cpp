// The shell requests of the shader menu, recent-file labels, and saving
// object code through the save dialog.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/shell.h"
#include "tests/scratch_dir.h"
#include "ui/file_actions.h"
#include "ui/shader_menu.h"

namespace {

// Reads the whole file in binary mode, so the text is compared byte for byte.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FileActions : public ::testing::Test {
protected:
    // Clears the recorded shell requests and message boxes, so each test sees only its own. The
    // shader name has a space in it, which the quoting below must survive.
    void SetUp() override {
        ClearShellRequests();
        ClearMessageBoxes();
        dir_ = testScratchDir();
        shader_ = dir_ / "my shader.osl";
        std::ofstream(shader_) << "shader s() {}\n";
    }
    std::filesystem::path dir_;
    std::filesystem::path shader_;
};

// The path travels as data: the program and verb are fixed, the path only
// ever fills the parameters or the file of the request.
TEST_F(FileActions, ShellRequestsHaveExactVerbsAndParameters) {
    EXPECT_TRUE(openContainingFolder(shader_.wstring()));
    EXPECT_TRUE(openInExternalEditor(shader_.wstring()));
    const std::wstring missing = (dir_ / "gone.osl").wstring();
    // For a missing file the edit request fails, and a fallback openas request also fails. Both
    // are recorded, giving two entries for this one call.
    EXPECT_FALSE(openInExternalEditor(missing)) << "edit fails, then open-with fails";
    // A path with a double quote, and an empty path, are refused before any request is recorded.
    // That is why only four requests are expected.
    EXPECT_FALSE(openContainingFolder(L"/x/a\" /other,\"b.osl")) << "a quote cannot be quoted";
    EXPECT_FALSE(openContainingFolder(L""));

    const std::wstring none;
    // Opening the folder passes the path inside the /select,"..." parameter of explorer.exe. The
    // edit and openas requests take the path as the file itself.
    const std::vector<ShellRequest> expected = {
        {.verb = L"open", .file = L"explorer.exe", .parameters = L"/select,\"" + shader_.wstring() + L"\"",
         .directory = none},
        {.verb = L"edit", .file = shader_.wstring(), .parameters = none, .directory = none},
        {.verb = L"edit", .file = missing, .parameters = none, .directory = none},
        {.verb = L"openas", .file = missing, .parameters = none, .directory = none},
    };
    ASSERT_EQ(ShellRequests().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ShellRequests()[i].verb, expected[i].verb);
        EXPECT_EQ(ShellRequests()[i].file, expected[i].file);
        EXPECT_EQ(ShellRequests()[i].parameters, expected[i].parameters);
        // Directory is compared with an empty literal: no request sets a working folder.
        EXPECT_EQ(ShellRequests()[i].directory, L"");
    }
}

TEST_F(FileActions, SavingObjectCodeReportsOnlyACompleteWrite) {
    const std::string code = "OpenShadingLanguage 1.00\nshader s\ncode ___main___\n\tend\n";
    struct Case {
        const char* name;
        std::wstring answer;  // of the save dialog; empty cancels
        std::string code;
        SaveOutcome outcome;
        const MCHAR* message;  // null: no message box
    };
    // Only the first case should create this file. Its dialog answer has no extension, so .oso
    // must be appended.
    const std::filesystem::path saved = dir_ / "out.oso";
    const Case cases[] = {
        {.name = "saved, extension added", .answer = (dir_ / "out").wstring(), .code = code,
         .outcome = SaveOutcome::Saved, .message = kObjectCodeSaved},
        {.name = "folder missing", .answer = (dir_ / "no" / "out.oso").wstring(), .code = code,
         .outcome = SaveOutcome::Failed, .message = kObjectCodeNotSaved},
        {.name = "nothing compiled", .answer = (dir_ / "empty.oso").wstring(), .code = "",
         .outcome = SaveOutcome::Failed, .message = kObjectCodeNotSaved},
        {.name = "cancelled", .answer = L"", .code = code, .outcome = SaveOutcome::Cancelled, .message = nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a case that shows a message shows exactly one.
        ClearMessageBoxes();
        // The queued answer is used by the save dialog that saveObjectCodeAs opens. An empty
        // answer acts as cancel.
        QueueFileDialogAnswer(c.answer);
        EXPECT_EQ(saveObjectCodeAs(nullptr, c.code), c.outcome);
        if (!c.message) {
            EXPECT_TRUE(MessageBoxes().empty());
            continue;
        }
        ASSERT_EQ(MessageBoxes().size(), 1u);
        EXPECT_EQ(MessageBoxes()[0].text, c.message);
        EXPECT_EQ(MessageBoxes()[0].caption, L"Save");
    }
    // After all cases the saved file holds exactly the code. The empty-code case must not have
    // created its file at all.
    EXPECT_EQ(fileText(saved), code);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "empty.oso"));
}

// Indices 0 to 8 get mnemonics &1 to &9, and index 9 gets 1&0. From index 10 on the label is index
// + 1 with no mnemonic, e.g. 19 gives 20.
TEST(RecentFileLabels, TenMnemonicsThenNumbers) {
    struct Case {
        int index;
        const wchar_t* label;
    };
    const Case cases[] = {
        {.index = 0, .label = L"&1. /s/a.osl"},
        {.index = 8, .label = L"&9. /s/a.osl"},
        {.index = 9, .label = L"1&0. /s/a.osl"},
        {.index = 10, .label = L"11. /s/a.osl"},
        {.index = 19, .label = L"20. /s/a.osl"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recentFileLabel(c.index, L"/s/a.osl"), c.label) << c.index;
}

} // namespace
