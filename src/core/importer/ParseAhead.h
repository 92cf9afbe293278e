#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tb {

// Parses the items 0 … count-1 of a scan on a few worker threads while the
// scan's own thread takes the results one by one, in item order, and writes
// them. The workers stay at most `window` items ahead of the taker, so a scan
// of many files holds only a few parsed files at a time. A parse that throws
// hands its exception to the taker in that item's place.
//
// The parse function runs on the workers: it must only read what no one
// changes while the pipeline lives.
template <class Result> class ParseAhead {
public:
    using Parse = std::function<Result(std::size_t index)>;

    // With no worker thread (or a single item) every parse runs inside take().
    ParseAhead(std::size_t count, Parse parse, std::size_t threads, std::size_t window)
        : count_(count), parse_(std::move(parse)), window_(window > 0 ? window : 1), slots_(window_) {
        if (count_ < 2) {
            threads = 0;
        }
        threads = std::min(threads, count_);
        workers_.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }

    // Starts no further parse and waits for the running ones.
    ~ParseAhead() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        canParse_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
    }

    ParseAhead(const ParseAhead&) = delete;
    ParseAhead& operator=(const ParseAhead&) = delete;

    // The result of the next item (0, then 1, …): waits for its parse, and
    // rethrows the exception the parse threw.
    Result takeNext() {
        const std::size_t index = taken_;
        if (workers_.empty()) {
            ++taken_;
            return parse_(index);
        }
        Outcome outcome;
        {
            std::unique_lock lock(mutex_);
            Slot& slot = slots_[index % window_];
            parsed_.wait(lock, [&] { return slot.index == index && slot.outcome.has_value(); });
            outcome = std::move(*slot.outcome);
            slot.outcome.reset();
            ++taken_;
        }
        canParse_.notify_one();
        if (outcome.failure) {
            std::rethrow_exception(outcome.failure);
        }
        return std::move(*outcome.result);
    }

    // About half the processors, at most four: the writer, not the parse,
    // sets the pace of a scan, and the other engine may be scanning too.
    static std::size_t defaultThreadCount() {
        const std::size_t processors = std::thread::hardware_concurrency();
        return std::clamp<std::size_t>(processors / 2, 1, 4);
    }

private:
    struct Outcome {
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    struct Slot {
        std::size_t index = 0;
        std::optional<Outcome> outcome;
    };

    void work() {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex_);
                canParse_.wait(lock,
                               [this] { return stopping_ || next_ >= count_ || next_ < taken_ + window_; });
                if (stopping_ || next_ >= count_) {
                    return;
                }
                index = next_++;
            }
            Outcome outcome;
            try {
                outcome.result.emplace(parse_(index));
            } catch (...) {
                outcome.failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                // The slot is free: its last item (index - window) has been taken.
                Slot& slot = slots_[index % window_];
                slot.index = index;
                slot.outcome = std::move(outcome);
            }
            parsed_.notify_all();
        }
    }

    const std::size_t count_;
    const Parse parse_;
    const std::size_t window_;

    std::mutex mutex_;
    std::condition_variable canParse_;
    std::condition_variable parsed_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;  // the next item a worker parses
    std::size_t taken_ = 0; // the next item the taker takes
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace tb
