#pragma once

#include "services/platform/ServiceClock.h"

#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QThreadPool>
#include <type_traits>

namespace tb {

// Runs a service's database work off the GUI thread, one piece at a time,
// and resumes the awaiting coroutine on the thread that owns the worker.
class SerialWorker {
public:
    SerialWorker() { pool_.setMaxThreadCount(1); }
    ~SerialWorker() { pool_.waitForDone(); }
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // `work` gets no reference to its caller: give it copies. Its exception
    // reaches the awaiting caller.
    template <class Work> QCoro::Task<std::invoke_result_t<Work&>> run(Work work) {
        using Result = std::invoke_result_t<Work&>;
        struct State {
            std::optional<Result> value;
            std::exception_ptr error;
            WakeUp done;
        };
        auto state = std::make_shared<State>();
        QObject* receiver = &receiver_;
        pool_.start([state, work, receiver]() mutable {
            try {
                state->value.emplace(work());
            } catch (...) {
                state->error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                receiver, [state] { state->done.fire(); }, Qt::QueuedConnection);
        });
        co_await state->done.wait();
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        co_return std::move(*state->value);
    }

private:
    QThreadPool pool_;
    // Lives on the owner's thread; results are delivered through its queue.
    QObject receiver_;
};

} // namespace tb
