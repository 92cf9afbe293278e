#include "core/claude/ClaudeFileEventBatcher.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono;
using Time = ClaudeFileEventBatcher::TimePoint;

TEST(ClaudeFileEventBatcherTest, FirstEventAtOnceThenOneBatchPerLatency) {
    ClaudeFileEventBatcher batcher(seconds(2));
    const Time t0{};
    EXPECT_TRUE(batcher.eventsArrived(t0));
    EXPECT_EQ(batcher.deadline(), std::nullopt);
    // A burst within the latency is gathered, not delivered write by write.
    for (int i = 1; i <= 10; ++i) {
        EXPECT_FALSE(batcher.eventsArrived(t0 + milliseconds(100 * i)));
    }
    EXPECT_EQ(batcher.deadline(), t0 + seconds(2));
    EXPECT_FALSE(batcher.timePassed(t0 + milliseconds(1999)));
    EXPECT_TRUE(batcher.timePassed(t0 + seconds(2)));
    EXPECT_FALSE(batcher.timePassed(t0 + seconds(3)));
    EXPECT_EQ(batcher.deadline(), std::nullopt);

    // Within the latency of that delivery: gathered again.
    EXPECT_FALSE(batcher.eventsArrived(t0 + milliseconds(2500)));
    EXPECT_TRUE(batcher.timePassed(t0 + seconds(4)));
    // After a quiet spell: at once.
    EXPECT_TRUE(batcher.eventsArrived(t0 + seconds(10)));
}

TEST(ClaudeFileEventBatcherTest, ZeroLatencyDeliversEveryBatch) {
    ClaudeFileEventBatcher batcher(milliseconds(0));
    const Time t0{};
    EXPECT_TRUE(batcher.eventsArrived(t0));
    EXPECT_TRUE(batcher.eventsArrived(t0));
    EXPECT_TRUE(batcher.eventsArrived(t0 + milliseconds(1)));
}

} // namespace
} // namespace tb
