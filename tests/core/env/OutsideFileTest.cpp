/*
 * Checks that OutsideFile::read returns a path's text only when the path resolves to a regular
 * file no larger than the given byte bound, and otherwise returns nullopt with a specific
 * std::errc. Each table row builds one kind of entry at a fresh path and gives the expected text
 * or error, including how the Links option treats symbolic links.
 */
#include "core/env/OutsideFile.h"

#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tb {
namespace {

namespace fs = std::filesystem;
using OutsideFile::Links;

// Whatever sits at the path, the answer comes at once: a FIFO nobody writes
// is never waited on, a device never read, a huge file never loaded.
TEST(OutsideFileTest, OnlyARegularFileWithinTheBoundIsRead) {
    test::TempDir dir;
    // The target for the link rows; at ten bytes it is well under the 16-byte bound used below.
    const fs::path real = dir.path() / "real.json";
    std::ofstream(real) << "0123456789";
    struct Case {
        const char* name;
        // Puts something at `file`.
        void (*make)(const fs::path& file, const fs::path& real);
        Links links;
        std::optional<std::string> text;
        // Checked only when text is absent; {} marks the rows that succeed.
        std::errc error;
    };
    const Case cases[] = {
        {"a regular file",
         [](const fs::path& file, const fs::path&) { std::ofstream(file) << "abc"; },
         Links::follow,
         "abc",
         {}},
        {"exactly the bound",
         [](const fs::path& file, const fs::path&) { std::ofstream(file) << std::string(16, 'x'); },
         Links::follow,
         std::string(16, 'x'),
         {}},
        {"one byte over the bound",
         [](const fs::path& file, const fs::path&) { std::ofstream(file) << std::string(17, 'x'); },
         Links::follow, std::nullopt, std::errc::file_too_large},
        {"a link to a regular file",
         [](const fs::path& file, const fs::path& to) { fs::create_symlink(to, file); },
         Links::follow,
         "0123456789",
         {}},
        {"a link where links are refused",
         [](const fs::path& file, const fs::path& to) { fs::create_symlink(to, file); }, Links::refuse,
         std::nullopt, std::errc::too_many_symbolic_link_levels},
        {"a FIFO nobody writes", [](const fs::path& file, const fs::path&) { ::mkfifo(file.c_str(), 0600); },
         Links::follow, std::nullopt, std::errc::invalid_argument},
        {"a link to /dev/zero",
         [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/zero", file); }, Links::follow,
         std::nullopt, std::errc::invalid_argument},
        {"a folder", [](const fs::path& file, const fs::path&) { fs::create_directory(file); }, Links::follow,
         std::nullopt, std::errc::is_a_directory},
        {"nothing", [](const fs::path&, const fs::path&) {}, Links::follow, std::nullopt,
         std::errc::no_such_file_or_directory},
    };
    // Each row gets its own name, case-0, case-1 and so on, so no row sees another's entry.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / ("case-" + std::to_string(index++));
        c.make(file, real);
        std::error_code error;
        // With a bound of 16, the 16-byte row passes and the 17-byte row fails with
        // file_too_large.
        const auto text = OutsideFile::read(file, 16, error, c.links);
        EXPECT_EQ(text, c.text);
        if (!c.text) {
            EXPECT_EQ(error, c.error) << error.message();
        }
    }
}

} // namespace
} // namespace tb
