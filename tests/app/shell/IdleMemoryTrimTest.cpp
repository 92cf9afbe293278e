/*
 * Drives IdleMemoryTrim with a fake clock and a table of steps. The trimmer gets the clock, a
 * callback that says whether any window is open, a callback that says whether work is running, and
 * the trim action, which the test counts. Each case plays window opens and closes and clock
 * advances, then checks how many trims ran. Together the cases show that a trim runs once per
 * quiet spell that begins when the last window closes and lasts the full delay, is put off while
 * work runs, and is dropped if a window opens first.
 */
#include "app/IdleMemoryTrim.h"

#include "services/appserver/FakeServiceClock.h"

#include <gtest/gtest.h>
#include <string>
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
            // The counter changes before the notification, so the open-window callback already
            // sees the new count.
            ++open;
            trim.windowOpened();
            break;
        case Step::close:
            --open;
            trim.windowClosed();
            break;
        case Step::wait:
            // One millisecond short of the delay, so a trim that is due has not yet run.
            clock.advance(IdleMemoryTrim::delay - std::chrono::milliseconds(1));
            break;
        case Step::waitLong:
            // Twenty delays, so any pending trim fires; a trim that re-armed itself would run more
            // than once and be caught.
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
// In closesInARowRestartTheDelay the first close leaves a window open, so only the second close
// starts the timer. The two short waits add up to more than the delay, yet no trim runs. In
// aWindowOpenedMeanwhileStillWins the window opened during the work stops the trim even after the
// work ends.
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

} // namespace
} // namespace tb::test
