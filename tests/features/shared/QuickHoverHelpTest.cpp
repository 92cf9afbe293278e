#include "features/shared/QuickHoverHelp.h"

#include "services/appserver/FakeServiceClock.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono;

class QuickHoverHelpTest : public ::testing::Test {
protected:
    test::FakeServiceClock clock;
    QuickHoverHelp help{"Open Settings", {200, 120}, clock};
};

TEST_F(QuickHoverHelpTest, StateTable) {
    struct Step {
        const char* event; // "enter", "leave", "wait <ms>", "dismiss"
        int waitMs;
        bool showing;
    };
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

} // namespace
} // namespace tb
