/*
 * Checks where OverlayPlacement puts an overlay's left edge inside a room bounded by low and high.
 * centredWithin centres the overlay on `at`, and besideWithin puts it 8 from `at`, on the right or
 * else on the left.
 */
#include "features/shared/OverlayPlacement.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(OverlayPlacement, OverlaysStayInTheirRoom) {
    struct Case {
        const char* name;
        bool beside; // else centred
        double at, width, low, high;
        double left;
    };
    // Centred: 100 - 40 / 2 = 80. Near the right edge, 290 - 20 = 270 would end at 310, so it
    // moves to 300 - 40 = 260. In a room 600 to 900, 860 becomes 800. Beside: 100 + 8 = 108. When
    // 260 + 8 + 50 passes 300 it goes left, to 260 - 8 - 50 = 202. When neither side fits it is
    // held at low, 0.
    const Case cases[] = {
        {"centred when there is room", false, 100, 40, 0, 300, 80},
        {"centred, moved in from the right edge", false, 290, 40, 0, 300, 260},
        {"centred, moved in from the left edge", false, 5, 40, 0, 300, 0},
        {"centred, wider than the room: its left edge shows", false, 50, 400, 0, 300, 0},
        {"centred in a scrolled room", false, 910, 100, 600, 900, 800},
        {"beside, to the right of the line", true, 100, 50, 8, 300, 108},
        {"beside, to the left when the right has no room", true, 260, 50, 8, 300, 202},
        {"beside, neither side fits: kept in the room", true, 20, 50, 0, 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double left = c.beside ? OverlayPlacement::besideWithin(c.at, c.width, 8, c.low, c.high)
                                     : OverlayPlacement::centredWithin(c.at, c.width, c.low, c.high);
        EXPECT_DOUBLE_EQ(left, c.left);
    }
}

} // namespace
} // namespace tb
