#pragma once

#include "services/claude/ClaudePollClock.h"
#include "services/claude/ClaudeUsageClient.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <variant>
#include <vector>

namespace tb::test {

// A clock that moves only when the test says so. Sleeps wake in due order as
// `advance` passes them.
class FakePollClock final : public ClaudePollClock {
public:
    explicit FakePollClock(std::chrono::system_clock::time_point start) : wall_(start) {}

    std::chrono::system_clock::time_point now() const override { return wall_; }

    std::unique_ptr<ClaudeSleep> sleep(std::chrono::milliseconds delay, std::function<void()> wake) override {
        requested.push_back(delay);
        auto pending = std::make_shared<Pending>(Pending{elapsed_ + delay, std::move(wake), false});
        pending_.push_back(pending);
        return std::make_unique<Handle>(pending);
    }

    void advance(std::chrono::milliseconds by) {
        const auto target = elapsed_ + by;
        for (;;) {
            std::shared_ptr<Pending> next;
            for (const auto& pending : pending_) {
                if (!pending->cancelled && pending->due <= target && (!next || pending->due < next->due)) {
                    next = pending;
                }
            }
            if (!next) {
                break;
            }
            wall_ += next->due - elapsed_;
            elapsed_ = next->due;
            next->cancelled = true;
            auto wake = std::move(next->wake);
            wake();
        }
        wall_ += target - elapsed_;
        elapsed_ = target;
    }

    // Sleeps neither woken nor cancelled.
    std::size_t pendingCount() const {
        return static_cast<std::size_t>(
            std::count_if(pending_.begin(), pending_.end(), [](const auto& p) { return !p->cancelled; }));
    }

    std::vector<std::chrono::milliseconds> requested;

private:
    struct Pending {
        std::chrono::milliseconds due;
        std::function<void()> wake;
        bool cancelled;
    };
    struct Handle final : ClaudeSleep {
        explicit Handle(std::shared_ptr<Pending> p) : pending(std::move(p)) {}
        ~Handle() override {
            pending->cancelled = true;
            pending->wake = nullptr;
        }
        std::shared_ptr<Pending> pending;
    };

    std::chrono::system_clock::time_point wall_;
    std::chrono::milliseconds elapsed_{0};
    std::vector<std::shared_ptr<Pending>> pending_;
};

// Answers each fetch with the next scripted reading or error (the last one
// repeats).
class ScriptedFetcher final : public ClaudeUsageFetching {
public:
    using Answer = std::variant<ClaudeUsageSnapshot, ClaudeUsageClient::FetchError>;

    void push(Answer answer) { answers_.push_back(std::move(answer)); }

    QCoro::Task<ClaudeUsageSnapshot> fetch() override {
        ++calls;
        const Answer answer = answers_.size() > 1 ? pop() : answers_.front();
        if (const auto* error = std::get_if<ClaudeUsageClient::FetchError>(&answer)) {
            throw *error;
        }
        co_return std::get<ClaudeUsageSnapshot>(answer);
    }

    int calls = 0;

private:
    Answer pop() {
        Answer front = answers_.front();
        answers_.pop_front();
        return front;
    }
    std::deque<Answer> answers_;
};

} // namespace tb::test
