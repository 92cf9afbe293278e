#pragma once

#include "services/claude/ClaudeUsageClient.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <variant>
#include <vector>

namespace tb::test {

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
