/*
 * Checks the recent-file list: newest first, with empty paths and case-only duplicates ignored,
 * and the oldest entry dropped at capacity. It also checks that save writes the oldest path first,
 * one per line, and that load rebuilds the same order. Further cases cover a missing file and
 * overlong lines, which are skipped, and a symbolic link planted at the save path, which is
 * replaced rather than written through.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/scratch_dir.h"
#include "ui/recent_files.h"

namespace {

std::wstring tempFile(const char* name) { return (testScratchDir() / name).wstring(); }

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RecentFiles, KeepsNewestFirstIgnoresCaseDuplicatesAndDropsOldestWhenFull) {
    RecentFiles list;
    list.add(L"/shaders/Noise.osl");
    // Differs from the first path only in case, so it is ignored and the first spelling is kept.
    list.add(L"/SHADERS/noise.OSL");
    list.add(L"");
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0), L"/shaders/Noise.osl");

    list.clear();
    // Twenty-one adds into a full list: 0.osl is pushed out, 20.osl leads and 1.osl is last at
    // index 19.
    for (int i = 0; i < 21; ++i)
        list.add(L"/s/" + std::to_wstring(i) + L".osl");
    ASSERT_EQ(list.count(), RecentFiles::kCapacity);
    EXPECT_EQ(list.at(0), L"/s/20.osl");
    EXPECT_EQ(list.at(19), L"/s/1.osl"); // the first path dropped out
}

TEST(RecentFiles, SaveAndLoadRebuildTheSameOrder) {
    const std::wstring file = tempFile("zosl_recent_files_test.mru");
    RecentFiles written;
    // The second path has a non-ASCII character, so the round trip also checks that the encoding
    // survives.
    for (const wchar_t* p : {L"/a/one.osl", L"/b/tw\u00f6.oso", L"/c/three.osl"})
        written.add(p);
    ASSERT_TRUE(written.save(file));

    RecentFiles read;
    ASSERT_TRUE(read.load(file));
    ASSERT_EQ(read.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read.at(i), written.at(i));

    // The file holds the oldest path first, one a line.
    std::ifstream in{std::filesystem::path(file)};
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "/a/one.osl");
    std::filesystem::remove(file);
}

TEST(RecentFiles, MissingFileLeavesListEmptyAndOverlongLinesAreSkipped) {
    RecentFiles list;
    EXPECT_FALSE(list.load(tempFile("zosl_recent_files_absent.mru")));
    EXPECT_EQ(list.count(), 0);

    const std::wstring file = tempFile("zosl_recent_files_long.mru");
    {
        std::ofstream out{std::filesystem::path(file)};
        // The first line is one character over kMaxLine and must be skipped, while the line after
        // it is still loaded.
        out << std::string(RecentFiles::kMaxLine + 1, 'x') << "\n/ok.osl\n";
    }
    ASSERT_TRUE(list.load(file));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0), L"/ok.osl");
    std::filesystem::remove(file);
}

// A link planted where the list is saved is replaced, never written
// through; the file keeps its format.
TEST(RecentFiles, SaveReplacesAPlantedLinkInsteadOfFollowingIt) {
    const std::filesystem::path dir = testScratchDir();
    const std::filesystem::path victim = dir / "victim.txt";
    const std::filesystem::path file = dir / "recent.mru";
    std::ofstream(victim) << "keep me\n";
    // The list path is made a link to a file the save must leave untouched.
    std::filesystem::create_symlink(victim, file);

    RecentFiles list;
    list.add(L"/a/one.osl");
    list.add(L"/b/two.osl");
    ASSERT_TRUE(list.save(file.wstring()));
    EXPECT_EQ(fileText(victim), "keep me\n");
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(fileText(file), "/a/one.osl\n/b/two.osl\n");
    // Exactly two entries must remain in the directory, the untouched target and the new list
    // file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2)
        << "no temporary file is left behind";

    // Saving into a folder that does not exist reports failure.
    EXPECT_FALSE(list.save((dir / "missing" / "recent.mru").wstring()));
}

} // namespace
