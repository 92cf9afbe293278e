/*
 * Tests PrivateFile::writeAtomically, which writes text so that the file ends up mode 0600 and any
 * folders it has to create end up 0700. Helpers read back mode bits and contents. The cases cover
 * a zero umask and replacing a world-accessible file without leaving temporary files behind. A
 * final case checks failure when a parent path is a regular file.
 */
#include "core/env/PrivateFile.h"

#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace tb {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The 07777 mask keeps setuid, setgid and sticky bits, so any stray special bit also fails the
    // comparisons.
    return info.st_mode & 07777;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(PrivateFileTest, CreatesOwnerOnlyFoldersAndFileEvenUnderAnOpenUmask) {
    test::TempDir dir;
    // A zero umask would let default creation modes through unchanged, so the 0600 and 0700
    // results must come from the write itself; the old mask is restored before any assertion can
    // return early.
    const mode_t previous = ::umask(0);
    const fs::path file = dir / "a/b/token.json";
    std::error_code error;
    PrivateFile::writeAtomically(file, "secret", error);
    ::umask(previous);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(contents(file), "secret");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_EQ(modeOf(dir / "a/b"), 0700u);
}

TEST(PrivateFileTest, ReplacesAnOpenFileWithAPrivateOneAndLeavesNoTemporaryFiles) {
    test::TempDir dir;
    const fs::path file = dir / "token.json";
    { std::ofstream(file) << "old"; }
    fs::permissions(file, fs::perms::all);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::error_code error;
    PrivateFile::writeAtomically(file, "new", error);
    ASSERT_FALSE(error);
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(modeOf(file), 0600u);
    // An existing folder keeps its own mode.
    EXPECT_EQ(modeOf(dir.path()), 0750u);
    // Exactly one entry left in the folder means no temporary file survived the replace.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PrivateFileTest, AFolderThatCannotBeCreatedFailsAndWritesNothing) {
    test::TempDir dir;
    { std::ofstream(dir / "blocker") << "a file, not a folder"; }
    std::error_code error;
    // blocker is a regular file, so its sub folder cannot be made; the blocker's own contents must
    // stay untouched.
    PrivateFile::writeAtomically(dir / "blocker/sub/token.json", "secret", error);
    EXPECT_TRUE(error);
    EXPECT_EQ(contents(dir / "blocker"), "a file, not a folder");
}

} // namespace
} // namespace tb
