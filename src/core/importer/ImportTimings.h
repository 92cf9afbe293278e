#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tb {

// Where the import engines' time went, summed over every scan of the process
// (both engines, every thread), for the benchmark's breakdown; the commits
// are counted by the pool (DatabasePool::writerCommitTime). A phase costs
// two clock reads per file, so it is always on.
namespace ImportTimings {

enum class Phase {
    parse,        // reading and parsing the files, summed over the parse threads
    parseWait,    // the writer waiting for the next parsed file
    insideWrites, // everything inside the writes' transactions (slot upkeep too)
    slotUpkeep,   // the slot rows' sums and their reverse
    count
};

void add(Phase phase, std::chrono::steady_clock::duration elapsed);
std::chrono::steady_clock::duration total(Phase phase);
void reset();

// Adds the time from its construction to its destruction (or to stop()).
class Scope {
public:
    explicit Scope(Phase phase) : phase_(phase), start_(std::chrono::steady_clock::now()) {}
    ~Scope() { stop(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    void stop() {
        if (running_) {
            running_ = false;
            add(phase_, std::chrono::steady_clock::now() - start_);
        }
    }

private:
    Phase phase_;
    std::chrono::steady_clock::time_point start_;
    bool running_ = true;
};

} // namespace ImportTimings
} // namespace tb
