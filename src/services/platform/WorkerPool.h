#pragma once

#include <exception>
#include <memory>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <type_traits>
#include <utility>

namespace tb::WorkerPool {

// The threads on which heavy or waiting work runs (imports, queries,
// re-pricing, export; children, the keyring and the database for the Claude
// services), so that the GUI thread never waits on any of it.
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

} // namespace tb::WorkerPool
