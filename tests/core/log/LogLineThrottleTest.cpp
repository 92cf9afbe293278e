/*
 * Tests LogLineThrottle, which lets a fixed number of lines through per interval and counts the
 * rest for a later report. line() says whether to log and how many counted lines to report first.
 * takeDue() hands over the count once its interval has ended, takeAll() hands over whatever
 * remains, and reportDue() tells when the count falls due. Times are passed in, so the steps
 * replay one timeline.
 */
#include "core/log/LogLineThrottle.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tb {
namespace {

using namespace std::chrono_literals;

// Three lines per 10 s: what is logged, counted and reported, step by step.
TEST(LogLineThrottleTest, LogsTheFirstLinesOfEachIntervalAndReportsTheRestOnce) {
    struct Step {
        const char* what;
        std::chrono::milliseconds at;
        // "line": a line arrives; "due": the report's time comes; "end": the
        // source ends.
        const char* event;
        bool logged;
        std::size_t reported;
    };
    // The first interval starts at 0 ms. The lines at 0, 1 and 2 ms are logged, and those at 3 and
    // 9999 ms are counted. takeDue returns 2 at 10000 ms and clears the count. The line at 22500
    // ms falls after the interval that began at 12000 ms ended at 22000 ms, so it reports that
    // interval's one counted line and starts a new interval. takeAll ignores time.
    const std::vector<Step> steps = {
        {"first line", 0ms, "line", true, 0},
        {"second", 1ms, "line", true, 0},
        {"third", 2ms, "line", true, 0},
        {"fourth is counted", 3ms, "line", false, 0},
        {"fifth is counted", 9'999ms, "line", false, 0},
        {"not due yet", 9'999ms, "due", false, 0},
        {"due at the interval's end", 10'000ms, "due", false, 2},
        {"nothing left to report", 10'001ms, "due", false, 0},
        {"a new interval begins", 12'000ms, "line", true, 0},
        {"second of it", 12'001ms, "line", true, 0},
        {"third of it", 12'002ms, "line", true, 0},
        {"counted", 12'003ms, "line", false, 0},
        // No report ran: the next line after the interval reports first.
        {"after the interval, reported before it", 22'500ms, "line", true, 1},
        {"second of that one", 22'501ms, "line", true, 0},
        {"third of that one", 22'502ms, "line", true, 0},
        {"over", 22'503ms, "line", false, 0},
        {"the source ends before the interval", 23'000ms, "end", false, 1},
        {"nothing after the end", 40'000ms, "due", false, 0},
    };
    LogLineThrottle throttle(3, 10s);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::string event = step.event;
        if (event == "line") {
            const auto decision = throttle.line(step.at);
            EXPECT_EQ(decision.log, step.logged);
            EXPECT_EQ(decision.reportFirst, step.reported);
        } else if (event == "due") {
            EXPECT_EQ(throttle.takeDue(step.at), step.reported);
        } else {
            EXPECT_EQ(throttle.takeAll(), step.reported);
        }
    }
}

// With a limit of 1, the line at 5 s is logged and the line at 6 s is counted. The report is due
// at 5 s + 10 s = 15 s, the end of the interval the first line began, not 6 s + 10 s.
TEST(LogLineThrottleTest, TheReportIsDueAtTheEndOfTheIntervalOfTheCountedLines) {
    LogLineThrottle throttle(1, 10s);
    EXPECT_EQ(throttle.reportDue(), std::nullopt);
    throttle.line(5s);
    EXPECT_EQ(throttle.reportDue(), std::nullopt);
    throttle.line(6s);
    EXPECT_EQ(throttle.reportDue(), LogLineThrottle::Duration(15s));
}

} // namespace
} // namespace tb
