#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tb {

// Asked of an operation when it is to stop: a flag that work on any thread
// can poll, and handlers that stop what waits (abort a request, end a read)
// the moment it is raised. Thread-safe.
class CancellationFlag {
public:
    bool isCancelled() const { return cancelled_.load(); }

    // Raises the flag, then runs every handler once, on the caller's thread.
    void cancel() {
        std::map<std::uint64_t, std::function<void()>> handlers;
        {
            const std::lock_guard lock(mutex_);
            if (cancelled_.exchange(true)) {
                return;
            }
            handlers.swap(handlers_);
        }
        for (auto& [id, handler] : handlers) {
            handler();
        }
    }

    // Removes its handler when it goes.
    class Registration {
    public:
        Registration() = default;
        Registration(std::weak_ptr<CancellationFlag> flag, std::uint64_t id) : flag_(std::move(flag)), id_(id) {}
        Registration(Registration&& other) noexcept : flag_(std::move(other.flag_)), id_(other.id_) {
            other.id_ = 0;
        }
        Registration& operator=(Registration&&) = delete;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() {
            if (auto flag = flag_.lock(); flag && id_ != 0) {
                const std::lock_guard lock(flag->mutex_);
                flag->handlers_.erase(id_);
            }
        }

    private:
        std::weak_ptr<CancellationFlag> flag_;
        std::uint64_t id_ = 0;
    };

    // Runs `handler` when the flag is raised, at once when it already is.
    // The handler must not outlive what it touches: keep the registration
    // exactly as long. A null flag never cancels.
    static Registration whenCancelled(const std::shared_ptr<CancellationFlag>& flag,
                                      std::function<void()> handler) {
        if (!flag) {
            return {};
        }
        {
            const std::lock_guard lock(flag->mutex_);
            if (!flag->cancelled_.load()) {
                const std::uint64_t id = ++flag->nextID_;
                flag->handlers_.emplace(id, std::move(handler));
                return {flag, id};
            }
        }
        handler();
        return {};
    }

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::uint64_t nextID_ = 0;
    std::map<std::uint64_t, std::function<void()>> handlers_;
};

} // namespace tb
