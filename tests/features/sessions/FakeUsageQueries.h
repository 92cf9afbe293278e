/*
 * Test double for UsageQuerying in which every call records its arguments and returns a coroutine
 * parked on a HeldReply. The test later resolves or fails each reply in any order. Each HeldReply
 * keeps its value, error and wake-up in one shared state, and the coroutine holds its own share.
 * The destructor fails every reply still held, so each waiting coroutine resumes with an error.
 */
#pragma once

#include "app/seams/UsageQuerying.h"
#include "services/platform/ServiceClock.h"

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tb::test {

// One query call whose reply the test releases when it chooses, in any order
// relative to the others.
template <class T> class HeldReply {
public:
    QCoro::Task<T> wait() {
        // The coroutine keeps its own share of the state, so waiting does not depend on this
        // HeldReply staying where it is.
        auto state = state_;
        co_await state->wake.wait();
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        co_return std::move(*state->value);
    }
    void resolve(T value) {
        // Only the first resolve or fail counts; later calls are ignored, which is why failAll at
        // teardown leaves replies already resolved untouched.
        if (!state_->wake.fired()) {
            state_->value = std::move(value);
            state_->wake.fire();
        }
    }
    void fail(const std::string& message) {
        if (!state_->wake.fired()) {
            state_->error = std::make_exception_ptr(std::runtime_error(message));
            state_->wake.fire();
        }
    }
    bool released() const { return state_->wake.fired(); }

private:
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        WakeUp wake;
    };
    // Each HeldReply starts with a fresh state; copies share it.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

template <class T, class Args> struct HeldCall {
    Args args;
    HeldReply<T> reply;
};

struct SessionsListArgs {
    SessionSort sort;
    std::string search;
};
struct EventsArgs {
    std::string sessionId;
    std::string day;
};

// The five queries, each call held until the test releases it. Whatever is
// still held at the end fails, so no waiting coroutine outlives the test.
class FakeUsageQueries final : public UsageQuerying {
public:
    // Held replies fail with "test over" rather than being left unfired.
    ~FakeUsageQueries() override { failAll(); }

    QCoro::Task<std::vector<DaySummary>> fetchDaysList(int limit) override {
        // A deque keeps existing elements in place on push_back, so earlier calls stay reachable
        // while new ones arrive.
        days.push_back({limit, {}});
        return days.back().reply.wait();
    }
    QCoro::Task<std::optional<DayDetail>> fetchDayDetail(std::string day) override {
        dayDetails.push_back({std::move(day), {}});
        return dayDetails.back().reply.wait();
    }
    QCoro::Task<std::vector<SessionDetail::Event>> fetchSessionEventsOnDay(std::string sessionId,
                                                                           std::string day) override {
        events.push_back({{std::move(sessionId), std::move(day)}, {}});
        return events.back().reply.wait();
    }
    QCoro::Task<std::vector<SessionRow>> fetchSessionsList(SessionSort sort, std::string search) override {
        sessions.push_back({{sort, std::move(search)}, {}});
        return sessions.back().reply.wait();
    }
    QCoro::Task<std::optional<SessionDetail>> fetchSessionDetail(std::string sessionId) override {
        sessionDetails.push_back({std::move(sessionId), {}});
        return sessionDetails.back().reply.wait();
    }

    void failAll() {
        for (auto& call : days) {
            call.reply.fail("test over");
        }
        for (auto& call : dayDetails) {
            call.reply.fail("test over");
        }
        for (auto& call : events) {
            call.reply.fail("test over");
        }
        for (auto& call : sessions) {
            call.reply.fail("test over");
        }
        for (auto& call : sessionDetails) {
            call.reply.fail("test over");
        }
    }

    // One queue per query in call order; the tests read these public members to inspect arguments
    // and release replies.
    std::deque<HeldCall<std::vector<DaySummary>, int>> days;
    std::deque<HeldCall<std::optional<DayDetail>, std::string>> dayDetails;
    std::deque<HeldCall<std::vector<SessionDetail::Event>, EventsArgs>> events;
    std::deque<HeldCall<std::vector<SessionRow>, SessionsListArgs>> sessions;
    std::deque<HeldCall<std::optional<SessionDetail>, std::string>> sessionDetails;
};

} // namespace tb::test
