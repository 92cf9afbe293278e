#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tb {

// One kind of load of a browsing view (a list, a detail, a row's events).
// Loads are numbered: each new one supersedes those before it, only the
// newest one's reply or failure is applied, the busy flag is true exactly
// while the newest runs, and its error stays until a load of the same kind
// succeeds or the load is no longer wanted.
class LatestLoad {
public:
    using Ticket = std::uint64_t;

    // A new load starts; every earlier ticket is superseded.
    Ticket begin() {
        busy_ = true;
        return ++latest_;
    }
    // Whether a load's reply may still be applied.
    bool isCurrent(Ticket ticket) const { return ticket == latest_; }
    // The newest load ended without changing the error (its reply was dropped).
    void finish() { busy_ = false; }
    void succeed() {
        busy_ = false;
        error_.reset();
    }
    void fail(std::string error) {
        busy_ = false;
        error_ = std::move(error);
    }
    // Nothing of this kind is wanted any more (a cleared selection): every
    // running load is superseded, nothing is busy and no error shows.
    void cancel() {
        ++latest_;
        busy_ = false;
        error_.reset();
    }

    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }

private:
    Ticket latest_ = 0;
    bool busy_ = false;
    std::optional<std::string> error_;
};

// What the two columns of a browsing tab show.
enum class SidebarState { loading, error, empty, list };
enum class DetailState { loading, error, detail, placeholder };

// The progress indicator only while nothing is listed; an error above an
// empty list; then the list or its empty text.
inline SidebarState sidebarStateOf(const LatestLoad& list, bool empty) {
    if (list.busy() && empty) {
        return SidebarState::loading;
    }
    if (list.error()) {
        return SidebarState::error;
    }
    return empty ? SidebarState::empty : SidebarState::list;
}

inline DetailState detailStateOf(const LatestLoad& detail, bool present) {
    if (detail.busy()) {
        return DetailState::loading;
    }
    if (detail.error()) {
        return DetailState::error;
    }
    return present ? DetailState::detail : DetailState::placeholder;
}

// The names the views switch on: "loading", "error", "empty", "list" and
// "loading", "error", "detail", "placeholder".
inline const char* modeName(SidebarState state) {
    static const char* const names[] = {"loading", "error", "empty", "list"};
    return names[static_cast<int>(state)];
}

inline const char* modeName(DetailState state) {
    static const char* const names[] = {"loading", "error", "detail", "placeholder"};
    return names[static_cast<int>(state)];
}

} // namespace tb
