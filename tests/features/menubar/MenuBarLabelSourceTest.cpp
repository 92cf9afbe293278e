/*
 * Checks that MenuBarLabelSource redraws the label through its callback when the earliest shown
 * reset passes, with the harness clock driving time. A Codex reading with a primary that resets in
 * ten minutes and a weekly window that resets in two days reaches the environment before the
 * source is made, so the first rows already show it.
 */
#include "app/AppTestSupport.h"
#include "features/menubar/MenuBarLabelInputs.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono;
using Row = MenuBarLabelModel::Row;

// The label is drawn again once, when the earliest shown reset passes.
TEST(MenuBarLabelSourceTest, RerendersOnceWhenTheEarliestResetPasses) {
    test::AppHarness harness;
    harness.onboard({"codex"});
    harness.settings->set("settings.menuBarIconProviders", nlohmann::json::array({"codex"}));
    auto& env = harness.make();
    SettingsStore settings(harness.settings, std::nullopt, [] { return false; });
    // Polling starts and drain runs the queued work, so a Codex poller exists to feed a reading
    // into.
    env.startBackgroundPolling();
    harness.drain();
    ASSERT_FALSE(harness.codexPollers.empty());
    RateLimitSnapshot reading;
    reading.capturedAt = harness.clock.now();
    reading.primary = RateLimitSnapshot::Window{98, 18000, harness.clock.now() + minutes(10)};
    reading.secondary = RateLimitSnapshot::Window{40, 604800, harness.clock.now() + days(2)};
    // drain lets the delivered reading reach the environment before the source reads its rows.
    harness.codexPollers.back()->onSnapshot(reading);
    harness.drain();

    int rerenders = 0;
    std::vector<Row> drawn;
    // The callback reads rows through a pointer that is set once source exists, because the lambda
    // is written before the source is constructed.
    MenuBarLabelSource* self = nullptr;
    MenuBarLabelSource source(env, settings, [&] {
        ++rerenders;
        drawn = self->rows();
    });
    self = &source;
    EXPECT_EQ(source.rows(), (std::vector<Row>{{"CX", "98%", "40%"}}));
    // A redraw is already scheduled for the primary reset ten minutes ahead.
    EXPECT_TRUE(source.hasPendingRerender());
    harness.clock.advance(minutes(10));
    EXPECT_EQ(rerenders, 0) << "at the reset instant the window has not passed";
    // One millisecond past the reset the redraw runs once, and the passed primary turns into
    // dashes.
    harness.clock.advance(milliseconds(1));
    EXPECT_EQ(rerenders, 1);
    EXPECT_EQ(drawn, (std::vector<Row>{{"CX", "--", "40%"}}));
    EXPECT_TRUE(source.hasPendingRerender()) << "next: the weekly reset";
    // A day on, the weekly reset two days out is still ahead, so no further redraw runs.
    harness.clock.advance(days(1));
    EXPECT_EQ(rerenders, 1) << "no tick in between";
}

} // namespace
} // namespace tb
