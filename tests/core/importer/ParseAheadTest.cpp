#include "core/importer/ParseAhead.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace tb {
namespace {

struct Case {
    std::size_t count;
    std::size_t threads;
    std::size_t window;
};

class ParseAheadTest : public ::testing::TestWithParam<Case> {};

// Every item comes back in item order, each failure in its own place, and no
// worker starts an item more than `window` ahead of the taker.
TEST_P(ParseAheadTest, TakesResultsInOrderWithinTheWindow) {
    const Case c = GetParam();
    std::atomic<std::size_t> taken{0};
    std::atomic<bool> ranAhead{false};
    ParseAhead<std::string> pipeline(
        c.count,
        [&](std::size_t index) {
            // The taker counts an item a moment after the pipeline does.
            if (index > taken.load() + c.window) {
                ranAhead = true;
            }
            if (index % 7 == 3) {
                throw std::runtime_error("bad " + std::to_string(index));
            }
            return "item " + std::to_string(index);
        },
        c.threads, c.window);
    for (std::size_t i = 0; i < c.count; ++i) {
        if (i % 7 == 3) {
            try {
                pipeline.takeNext();
                ADD_FAILURE() << "item " << i << " should have failed";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), "bad " + std::to_string(i));
            }
        } else {
            EXPECT_EQ(pipeline.takeNext(), "item " + std::to_string(i));
        }
        ++taken;
    }
    EXPECT_FALSE(ranAhead);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ParseAheadTest,
                         ::testing::Values(Case{0, 4, 8}, Case{1, 4, 8}, Case{50, 0, 8}, Case{50, 1, 1},
                                           Case{200, 4, 8}, Case{200, 8, 2}));

TEST(ParseAheadStopTest, LeavingEarlyStopsTheWorkers) {
    std::atomic<std::size_t> parsed{0};
    {
        ParseAhead<int> pipeline(
            1000,
            [&](std::size_t index) {
                ++parsed;
                return static_cast<int>(index);
            },
            3, 4);
        EXPECT_EQ(pipeline.takeNext(), 0);
    }
    // Only what the window allowed was parsed: one taken, at most four ahead.
    EXPECT_LE(parsed.load(), 5u);
}

} // namespace
} // namespace tb
