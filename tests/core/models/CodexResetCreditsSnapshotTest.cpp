/*
 * Tests that a reset-credits snapshot clamps its available count at zero, orders its credits by
 * expiry with a stable sort, and compares by detail status, clamped count and the full credit
 * list. Each test builds snapshots directly from a capture time, a count, a credit list and a
 * detail status, then reads them back through the accessors.
 */
#include "core/models/CodexResetCreditsSnapshot.h"

#include <gtest/gtest.h>
#include <limits>

namespace tb {
namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;
using Status = CodexResetCreditsSnapshot::DetailStatus;

// A fixed capture instant, so every grant and expiry below is a plain offset from one known point.
const auto now = system_clock::time_point(1741064767s);

TEST(CodexResetCreditsSnapshotTest, CountIsNeverNegative) {
    struct Case {
        std::int64_t given;
        std::int64_t stored;
    };
    const std::vector<Case> cases = {
        {-3, 0},
        {std::numeric_limits<std::int64_t>::min(), 0},
        {0, 0},
        {2, 2},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // The credit list is empty and the status count-only, so only the clamping of the count is
        // under test; the int64 extremes check that clamping neither wraps the minimum nor cuts
        // the maximum.
        EXPECT_EQ(CodexResetCreditsSnapshot(now, c.given, {}, Status::countOnly).availableCount(), c.stored);
    }
}

TEST(CodexResetCreditsSnapshotTest, CreditsAscendByExpiryKeepingTies) {
    const CodexResetCredit inFiveDays{now - 1h, now + 120h};
    const CodexResetCredit inTwoHours{now - 2h, now + 2h};
    const CodexResetCredit inTwoHoursGrantedEarlier{now - 48h, now + 2h};
    const CodexResetCredit inTwoHoursUnknownGrant{std::nullopt, now + 2h};

    const CodexResetCreditsSnapshot snapshot(
        now, 4, {inFiveDays, inTwoHours, inTwoHoursGrantedEarlier, inTwoHoursUnknownGrant}, Status::complete);

    // The three credits expiring in two hours keep their input order even though their grant times
    // differ or are unknown, so the sort must be stable and look only at the expiry.
    EXPECT_EQ(snapshot.credits(), (std::vector<CodexResetCredit>{inTwoHours, inTwoHoursGrantedEarlier,
                                                                 inTwoHoursUnknownGrant, inFiveDays}));
    // The accessors return the constructor's capture time, count and status unchanged when the
    // count is already non-negative.
    EXPECT_EQ(snapshot.capturedAt(), now);
    EXPECT_EQ(snapshot.availableCount(), 4);
    EXPECT_EQ(snapshot.detailStatus(), Status::complete);
}

TEST(CodexResetCreditsSnapshotTest, Equality) {
    const CodexResetCredit credit{std::nullopt, now + 2h};
    // Snapshots with the same count and credits still differ when only the detail status differs.
    EXPECT_NE(CodexResetCreditsSnapshot(now, 2, {}, Status::countOnly),
              CodexResetCreditsSnapshot(now, 2, {}, Status::complete));
    // A given count of -1 is stored as 0, so equality compares the clamped value, not the one
    // passed in.
    EXPECT_EQ(CodexResetCreditsSnapshot(now, -1, {credit}, Status::complete),
              CodexResetCreditsSnapshot(now, 0, {credit}, Status::complete));
    // Credits compare by grant time as well as expiry: an unknown grant is not equal to a known
    // one.
    EXPECT_NE(credit, (CodexResetCredit{now, now + 2h}));
    // The same credit twice differs from once, so duplicates are kept rather than merged.
    EXPECT_NE(CodexResetCreditsSnapshot(now, 1, {credit}, Status::complete),
              CodexResetCreditsSnapshot(now, 1, {credit, credit}, Status::complete));
}

} // namespace
} // namespace tb
