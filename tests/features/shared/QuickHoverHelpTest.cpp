/*
 * Steps QuickHoverHelp through hover, leave and system dismissal on a FakeServiceClock, so the
 * show and hide delays run out only when the test advances the clock. The state table gives the
 * delay timing and cancellations, and a second test confirms repeated entering schedules no extra
 * timers. A zero-delay test confirms showing always waits for a clock turn. A separate test checks
 * the popover's width and placement against the window.
 */
#include "features/shared/QuickHoverHelp.h"

#include "services/appserver/FakeServiceClock.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono;

class QuickHoverHelpTest : public ::testing::Test {
protected:
    test::FakeServiceClock clock;
    // The delay pair is {200, 120}: the table shows after 200 ms of hover and hides 120 ms after
    // leaving.
    QuickHoverHelp help{"Open Settings", {200, 120}, clock};
};

TEST_F(QuickHoverHelpTest, StateTable) {
    struct Step {
        const char* event; // "enter", "leave", "wait <ms>", "dismiss"
        int waitMs;
        bool showing;
    };
    // 199 ms after entering nothing shows and one more ms shows it; hiding counts its 120 ms the
    // same way. Leaving before the show delay ends cancels the show, so nothing appears even 500
    // ms later. Entering again 60 ms into a hide keeps the help shown. After dismissed() it stays
    // hidden until a new enter and a full 200 ms.
    const Step steps[] = {
        {"enter", 0, false},   {"wait", 199, false}, {"wait", 1, true},    // show pending, then shown
        {"leave", 0, true},    {"wait", 119, true},  {"wait", 1, false},   // hide pending, then hidden
        {"enter", 0, false},   {"leave", 0, false},  {"wait", 500, false}, // crossing faster than the delay
        {"enter", 0, false},   {"wait", 200, true},  {"leave", 0, true},   // shown, hide pending
        {"wait", 60, true},    {"enter", 0, true},   {"wait", 500, true},  // back within the hide delay
        {"dismiss", 0, false}, {"wait", 500, false}, {"leave", 0, false},  // closed by the system
        {"enter", 0, false},   {"wait", 200, true},
    };
    int index = 0;
    for (const Step& step : steps) {
        const std::string event = step.event;
        if (event == "enter") {
            help.schedule(true);
        } else if (event == "leave") {
            help.schedule(false);
        } else if (event == "dismiss") {
            help.dismissed();
        } else {
            clock.advance(milliseconds(step.waitMs));
        }
        EXPECT_EQ(help.showing(), step.showing) << "step " << index << " " << event;
        ++index;
    }
}

// scheduledCount counts timers started on the fake clock. A second enter while shown adds none,
// and leave then enter adds only the hide's timer, which the enter then cancels, so neither a hide
// nor a show is left pending.
TEST_F(QuickHoverHelpTest, EnteringWhileShownStartsNothing) {
    help.schedule(true);
    clock.advance(milliseconds(200));
    ASSERT_TRUE(help.showing());
    const int scheduled = clock.scheduledCount();
    help.schedule(true);
    EXPECT_EQ(clock.scheduledCount(), scheduled);
    help.schedule(false);
    help.schedule(true);
    EXPECT_EQ(clock.scheduledCount(), scheduled + 1) << "only the hide was scheduled";
    EXPECT_FALSE(help.hasPendingHide());
    EXPECT_FALSE(help.hasPendingShow());
}

// Even a zero delay goes through the clock, so showing and hiding change only after advance(0),
// never within schedule().
TEST_F(QuickHoverHelpTest, ZeroDelayWaitsForTheNextTurn) {
    QuickHoverHelp instant("x", {0, 0}, clock);
    instant.schedule(true);
    EXPECT_FALSE(instant.showing()) << "never inside the hover call";
    clock.advance(milliseconds(0));
    EXPECT_TRUE(instant.showing());
    instant.schedule(false);
    EXPECT_TRUE(instant.showing());
    clock.advance(milliseconds(0));
    EXPECT_FALSE(instant.showing());
}

// The popover opens under its view and stays inside the window, at up to
// 260 wide, whichever edge the view is near.
TEST(QuickHoverHelpPlacement, StaysInsideTheWindow) {
    struct Case {
        const char* name;
        double viewX, viewWidth, textWidth, windowWidth;
        double width, x; // x relative to the view
    };
    // Centred: (100 - 61) / 2 = 19.5. Capped at 260: (100 - 260) / 2 = -80. At the right edge the
    // popover ends 8 inside the window: 820 - 8 - 260 - 700 = -148. At the left it starts at 8: 8
    // - 2 = 6. In a 200-wide window the left edge still lands at 8: 10 - 2.
    const Case cases[] = {
        {"short text, centred under the view", 400, 100, 40.2, 1100, 61, 19.5},
        {"long text is capped and wraps", 400, 100, 900, 1100, 260, -80},
        {"view at the right edge: moved left", 700, 108, 500, 820, 260, -148},
        {"view at the left edge: moved right", 2, 40, 300, 820, 260, 6},
        {"window narrower than the popover: its left edge shows", 10, 20, 900, 200, 260, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double width = QuickHoverHelp::popoverWidth(c.textWidth);
        EXPECT_DOUBLE_EQ(width, c.width);
        const double x = QuickHoverHelp::popoverX(c.viewX, c.viewWidth, width, c.windowWidth);
        EXPECT_DOUBLE_EQ(x, c.x);
        // The 8-margin bounds are checked only when the window holds the popover plus both
        // margins.
        if (c.windowWidth >= width + 16) {
            EXPECT_GE(c.viewX + x, 8);
            EXPECT_LE(c.viewX + x + width, c.windowWidth - 8);
        }
    }
}

} // namespace
} // namespace tb
