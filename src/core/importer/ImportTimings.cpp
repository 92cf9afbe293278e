/*
 * Keeps one atomic total of steady-clock ticks per phase, shared by every thread of the process.
 * add and Scope accumulate into it, total reads it and reset zeroes it. Relaxed ordering is used
 * because each counter stands alone.
 */
#include "core/importer/ImportTimings.h"

#include <array>

namespace tb::ImportTimings {

namespace {

std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(Phase::count)> totals{};

std::atomic<std::int64_t>& slot(Phase phase) {
    return totals[static_cast<std::size_t>(phase)];
}

} // namespace

void add(Phase phase, std::chrono::steady_clock::duration elapsed) {
    slot(phase).fetch_add(elapsed.count(), std::memory_order_relaxed);
}

std::chrono::steady_clock::duration total(Phase phase) {
    return std::chrono::steady_clock::duration(slot(phase).load(std::memory_order_relaxed));
}

void reset() {
    for (auto& each : totals) {
        each.store(0, std::memory_order_relaxed);
    }
}

} // namespace tb::ImportTimings
