#pragma once

#include <exception>
#include <memory>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <type_traits>
#include <utility>

namespace tb::ClaudeBackground {

// The threads on which the Claude services wait for children, the keyring
// and the database, so that their own thread (the GUI thread) never blocks.
QThreadPool& pool();

// Runs f() on the pool; the future carries its value or its exception.
template <class F> auto run(F f) -> QFuture<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    pool().start([promise, f = std::move(f)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                f();
            } else {
                promise->addResult(f());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace tb::ClaudeBackground
