/*
 * Checks UpdateVersion::compare against a table of version pairs. Components compare as numbers,
 * and a missing component counts as 0. Text with letters, empty parts, a trailing dot, a ten-digit
 * component or nine components gives no result. isNewer must be true exactly when compare gives 1,
 * so a version that cannot be read is never newer.
 */
#include "services/updater/UpdateVersion.h"

#include <gtest/gtest.h>

namespace tb::updates {
namespace {

TEST(UpdateVersionTest, ComparesNumericallyComponentByComponent) {
    struct Case {
        const char* left;
        const char* right;
        // 1 means left is newer, -1 older, 0 equal, and nullopt means either side was rejected.
        std::optional<int> order;
    };
    const Case cases[] = {
        {"0.10.0", "0.9.0", 1}, // numeric, not text order
        {"0.9.0", "0.10.0", -1},
        {"1.2", "1.2.0", 0}, // missing components are 0
        {"1.2.0.1", "1.2", 1},
        {"0.3.0", "0.3.0", 0},
        {"2", "10", -1},
        {"007.1", "7.1", 0},
        {"999999999.0", "1.0", 1},
        {"1.0-beta", "1.0", std::nullopt},
        {"v1.0", "1.0", std::nullopt},
        {"1..0", "1.0", std::nullopt},
        {"", "1.0", std::nullopt},
        {"1.0.", "1.0", std::nullopt},
        {"1234567890.0", "1.0", std::nullopt}, // ten digits
        {"1.2.3.4.5.6.7.8.9", "1.0", std::nullopt},
        {"../1", "1.0", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateVersion::compare(c.left, c.right), c.order) << c.left << " vs " << c.right;
        EXPECT_EQ(UpdateVersion::isNewer(c.left, c.right), c.order == 1) << c.left << " vs " << c.right;
    }
}

} // namespace
} // namespace tb::updates
