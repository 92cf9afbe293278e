/*
 * Tests BoundedWork::withTimeout, which runs an operation against a deadline on a fake clock.
 * Operation holds a reply that the test settles by hand, and it records the cancellation flag the
 * wrapper passes in; operationOf turns it into the factory that withTimeout takes. A value or
 * error that arrives before the deadline passes straight through and leaves no timer pending. Past
 * the deadline the flag is set, but the call stays unfinished until the operation ends, and then
 * it fails with BoundedWorkTimeoutError whatever the late result was.
 */
#include "app/BoundedWork.h"

#include "app/AppTestSupport.h"

namespace tb::test {
namespace {

using std::chrono::seconds;

struct Operation {
    PendingReply<int> reply;
    // Set when withTimeout calls the factory; the timeout test reads it right after start, so the
    // factory has run by then.
    std::shared_ptr<CancellationFlag> cancellation;
    bool honoursCancellation = false;
};

std::function<QCoro::Task<int>(std::shared_ptr<CancellationFlag>)>
operationOf(std::shared_ptr<Operation> op) {
    return [op](std::shared_ptr<CancellationFlag> cancellation) -> QCoro::Task<int> {
        op->cancellation = cancellation;
        auto wait = op->reply.wait();
        co_return co_await std::move(wait);
    };
}

TEST(BoundedWorkTest, AValueOrAnErrorWithinTheBoundPassesThrough) {
    FakeServiceClock clock;
    auto op = std::make_shared<Operation>();
    auto outcome = start(BoundedWork::withTimeout<int>(clock, 30, "refreshRateLimits", operationOf(op)));
    op->reply.resolve(7);
    EXPECT_TRUE(outcome->done);
    EXPECT_EQ(outcome->value, 7);
    // An early result also drops the deadline, so no timer is left on the clock.
    EXPECT_EQ(clock.pendingCount(), 0);

    auto failing = std::make_shared<Operation>();
    auto failed = start(BoundedWork::withTimeout<int>(clock, 30, "refreshRateLimits", operationOf(failing)));
    failing->reply.fail(std::make_exception_ptr(std::runtime_error("app-server did not respond in time")));
    ASSERT_TRUE(failed->done);
    auto error = failed->errorAs<std::runtime_error>();
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "app-server did not respond in time");
}

TEST(BoundedWorkTest, PastTheBoundTheWorkIsAskedToStopAndTheCallFailsOnceItHasEnded) {
    FakeServiceClock clock;
    auto op = std::make_shared<Operation>();
    auto outcome = start(BoundedWork::withTimeout<int>(clock, 30, "refreshRateLimits", operationOf(op)));
    // At 29 s the bound is not reached, so the flag stays clear; the next second reaches exactly
    // 30 s and trips it.
    clock.advance(seconds(29));
    EXPECT_FALSE(op->cancellation->isCancelled());
    clock.advance(seconds(1));
    EXPECT_TRUE(op->cancellation->isCancelled());
    EXPECT_FALSE(outcome->done); // the work has not stopped yet
    // Fifteen more seconds pass with the call still open, which shows that only the end of the
    // work settles a timed-out call.
    clock.advance(seconds(15));
    op->reply.resolve(42); // late, and discarded
    ASSERT_TRUE(outcome->done);
    // The late 42 is discarded, so the outcome carries only the timeout error.
    EXPECT_FALSE(outcome->value);
    auto timeout = outcome->errorAs<BoundedWorkTimeoutError>();
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->context(), "refreshRateLimits");
    EXPECT_EQ(timeout->seconds(), 30);
    EXPECT_STREQ(timeout->what(), "refreshRateLimits timed out after 30s");
}

TEST(BoundedWorkTest, TheDescriptionRunsTheDigitsAndTheUnitTogether) {
    // The text is the context, " timed out after ", the seconds and "s", with no space before the
    // unit: 300 gives "300s".
    EXPECT_STREQ(BoundedWorkTimeoutError("runScan", 300).what(), "runScan timed out after 300s");
    EXPECT_STREQ(BoundedWorkTimeoutError("refreshCodexResetCredits", 10).what(),
                 "refreshCodexResetCredits timed out after 10s");
}

} // namespace
} // namespace tb::test
