#include "app/IdleMemoryTrim.h"

#include "services/appserver/FakeServiceClock.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace tb::test {
namespace {

// What the application does with its windows, step by step, and how many
// trims have run once the fake clock has passed each step.
enum class Step { open, close, wait, waitLong, startWork, endWork };

struct TrimCase {
    const char* name;
    std::vector<Step> steps;
    int trims;
};

class IdleMemoryTrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(IdleMemoryTrimTest, TrimsOnceWhenNothingHasBeenOpenForTheDelay) {
    FakeServiceClock clock;
    int open = 0;
    bool working = false;
    int trims = 0;
    IdleMemoryTrim trim({&clock, [&] { return open > 0; }, [&] { return working; },
                         [&] {
                             ++trims;
                         }});
    for (const Step step : GetParam().steps) {
        switch (step) {
        case Step::open:
            ++open;
            trim.windowOpened();
            break;
        case Step::close:
            --open;
            trim.windowClosed();
            break;
        case Step::wait:
            clock.advance(IdleMemoryTrim::delay - std::chrono::milliseconds(1));
            break;
        case Step::waitLong:
            clock.advance(IdleMemoryTrim::delay * 20);
            break;
        case Step::startWork:
            working = true;
            break;
        case Step::endWork:
            working = false;
            break;
        }
    }
    EXPECT_EQ(trims, GetParam().trims);
}

using enum Step;
INSTANTIATE_TEST_SUITE_P(
    Windows, IdleMemoryTrimTest,
    ::testing::Values(TrimCase{"nothingClosedYet", {open, waitLong}, 0},
                      TrimCase{"lastCloseThenTheDelay", {open, close, waitLong}, 1},
                      TrimCase{"notBeforeTheDelay", {open, close, wait}, 0},
                      TrimCase{"anotherWindowStillOpen", {open, open, close, waitLong}, 0},
                      TrimCase{"thenItClosesToo", {open, open, close, waitLong, close, waitLong}, 1},
                      TrimCase{"reopenedWithinTheDelay", {open, close, wait, open, waitLong}, 0},
                      TrimCase{"eachQuietSpellOnce", {open, close, waitLong, open, close, waitLong}, 2},
                      TrimCase{"closesInARowRestartTheDelay", {open, open, close, wait, close, wait}, 0},
                      TrimCase{"aScanStillRunningPutsItOff", {open, close, startWork, waitLong}, 0},
                      TrimCase{"untilTheScanEnds", {open, close, startWork, waitLong, endWork, waitLong}, 1},
                      TrimCase{"aWindowOpenedMeanwhileStillWins",
                               {open, close, startWork, waitLong, open, endWork, waitLong},
                               0}),
    [](const auto& info) { return std::string(info.param.name); });

// Mappings as /proc/self/smaps lists them: which ones the release may drop.
struct SmapsCase {
    const char* name;
    const char* header;
    long anonymousKB;
    long swapKB;
    long lockedKB;
    bool clean;
};

class CleanFileMappingsTest : public ::testing::TestWithParam<SmapsCase> {};

TEST_P(CleanFileMappingsTest, OnlyReadOnlyFilePagesThatWereNeverCopied) {
    const SmapsCase& c = GetParam();
    std::ostringstream text;
    text << "7f0000000000-7f0000001000 r--p 00000000 08:01 42    /usr/lib/first.so\n"
         << "Size:                  4 kB\nRss:                   4 kB\nAnonymous:             0 kB\n"
         << "Swap:                  0 kB\nLocked:                0 kB\nVmFlags: rd mr mw me\n"
         << c.header << "\n"
         << "Size:                  8 kB\nRss:                   8 kB\nPss:                   8 kB\n"
         << "Anonymous:             " << c.anonymousKB << " kB\nAnonHugePages:         0 kB\n"
         << "Swap:                  " << c.swapKB << " kB\nSwapPss:               0 kB\n"
         << "Locked:                " << c.lockedKB << " kB\nVmFlags: rd ex mr mw me\n";
    std::istringstream smaps(text.str());
    const auto clean = cleanFileMappings(smaps);
    ASSERT_FALSE(clean.empty()) << "the first mapping is clean";
    EXPECT_EQ(clean.front().start, 0x7f0000000000u);
    const bool secondListed = std::any_of(clean.begin(), clean.end(), [](const FileMapping& m) {
        return m.start == 0x7f0000010000u && m.end == 0x7f0000012000u;
    });
    EXPECT_EQ(secondListed, c.clean);
}

INSTANTIATE_TEST_SUITE_P(
    Mappings, CleanFileMappingsTest,
    ::testing::Values(
        SmapsCase{"libraryCode", "7f0000010000-7f0000012000 r-xp 00001000 08:01 42 /usr/lib/first.so", 0, 0,
                  0, true},
        SmapsCase{"pathWithSpaces", "7f0000010000-7f0000012000 r--s 00000000 08:01 7 /home/a b/font file.ttf",
                  0, 0, 0, true},
        SmapsCase{"relocatedConstants", "7f0000010000-7f0000012000 r--p 00002000 08:01 42 /usr/lib/first.so",
                  4, 0, 0, false},
        SmapsCase{"copiedPageSwappedOut",
                  "7f0000010000-7f0000012000 r--p 00002000 08:01 42 /usr/lib/first.so", 0, 4, 0, false},
        SmapsCase{"locked", "7f0000010000-7f0000012000 r-xp 00001000 08:01 42 /usr/lib/first.so", 0, 0, 8,
                  false},
        SmapsCase{"writableData", "7f0000010000-7f0000012000 rw-p 00003000 08:01 42 /usr/lib/first.so", 0, 0,
                  0, false},
        SmapsCase{"writableShared", "7f0000010000-7f0000012000 rw-s 00000000 08:01 9 /data/x.sqlite-shm", 0,
                  0, 0, false},
        SmapsCase{"anonymous", "7f0000010000-7f0000012000 r--p 00000000 00:00 0 ", 0, 0, 0, false},
        SmapsCase{"kernelPage", "7f0000010000-7f0000012000 r-xp 00000000 00:00 0 [vdso]", 0, 0, 0, false},
        SmapsCase{"deletedFile", "7f0000010000-7f0000012000 r--p 00000000 08:01 42 /tmp/gone.so (deleted)", 0,
                  0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A file mapped twice in this process: read-only, and privately with a page
// written before it was made read-only (as the loader does with relocated
// constants). Only the first is clean; after the release both read as before.
TEST(ReleaseCleanFilePagesTest, DropsOnlyCleanPagesAndEveryByteReadsTheSame) {
    const auto path =
        std::filesystem::temp_directory_path() / ("tb-release-" + std::to_string(::getpid()) + ".bin");
    const long page = ::sysconf(_SC_PAGESIZE);
    std::string bytes(static_cast<std::size_t>(page) * 4, 'a');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    std::ofstream(path, std::ios::binary) << bytes;
    const int file = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    auto* clean = static_cast<char*>(::mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, file, 0));
    auto* copied =
        static_cast<char*>(::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE, file, 0));
    ::close(file);
    ASSERT_NE(clean, MAP_FAILED);
    ASSERT_NE(copied, MAP_FAILED);
    ASSERT_EQ(std::memcmp(clean, bytes.data(), bytes.size()), 0);
    copied[1] = '!';
    ASSERT_EQ(::mprotect(copied, bytes.size(), PROT_READ), 0);

    std::ifstream smaps("/proc/self/smaps");
    const auto mappings = cleanFileMappings(smaps);
    const auto listed = [&](const char* start) {
        return std::any_of(mappings.begin(), mappings.end(), [&](const FileMapping& m) {
            return m.start == reinterpret_cast<std::uintptr_t>(start);
        });
    };
    EXPECT_TRUE(listed(clean));
    EXPECT_FALSE(listed(copied)) << "a copied page would be lost";

    // The program's own code and the libraries' are released, and run on.
    EXPECT_GT(releaseCleanFilePages(), 0u);
    EXPECT_EQ(std::memcmp(clean, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(copied[1], '!');
    EXPECT_EQ(std::memcmp(copied + 2, bytes.data() + 2, bytes.size() - 2), 0);
    ::munmap(clean, bytes.size());
    ::munmap(copied, bytes.size());
    std::filesystem::remove(path);
}

} // namespace
} // namespace tb::test
