#include "services/platform/WorkerPool.h"

namespace tb::WorkerPool {

QThreadPool& pool() {
    // Never destroyed: a late task must still find its pool while the process ends.
    static QThreadPool* const shared = [] {
        auto* threads = new QThreadPool();
        threads->setMaxThreadCount(6);
        return threads;
    }();
    return *shared;
}

} // namespace tb::WorkerPool
