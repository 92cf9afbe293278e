/*
 * Writes the usage events table to a CSV file and reports how many rows it wrote. The static
 * helper runs the write inside one read call of the database pool. The coroutine runs that helper
 * on a worker thread, logs the start, the finish or the failure, and keeps a count of running
 * exports, so the instance can signal when its background work has ended.
 */
#include "app/AppEnvironment.h"
#include "app/UsageEventsCsv.h"
#include "core/storage/DatabaseManager.h"
#include "services/platform/WorkerPool.h"

#include <qcoro/qcorofuture.h>
#include <QPointer>

namespace tb {

std::int64_t AppEnvironment::writeUsageEventsCSV(DatabaseManager& database,
                                                 const std::filesystem::path& destination) {
    return database.pool().read([&](SQLite::Database& db) { return UsageEventsCsv::write(db, destination); });
}

QCoro::Task<std::int64_t> AppEnvironment::exportUsageEventsCSV(std::filesystem::path destination) {
    const AppLog log = log_;
    const auto operation = log_.start("export.usage_events_csv", "export", "user", std::nullopt, nullptr,
                                      {{"path", destination.string()}});
    std::exception_ptr failure;
    QPointer<AppEnvironment> self(this);
    // The count goes up before the first suspension. The ended step lowers it once on success, or
    // once after the catch on failure, and it checks the QPointer because the instance may be gone
    // by then.
    ++activeExports_;
    // The uninstall waits for a running export before it deletes anything.
    auto ended = [self] {
        if (self) {
            --self->activeExports_;
            emit self->backgroundWorkEnded();
        }
    };
    try {
        auto database = ensureServices().first;
        auto write =
            WorkerPool::run([database, destination] { return writeUsageEventsCSV(*database, destination); });
        const std::int64_t rows = co_await write;
        // Runs before the log line and the co_return, so the count is already lowered when the
        // caller resumes.
        ended();
        log.finish(operation, {{"path", destination.string()}, {"rows", rows}});
        co_return rows;
    } catch (...) {
        failure = std::current_exception();
    }
    ended();
    log.fail(operation, failure, {{"path", destination.string()}});
    // The failure still reaches the caller after it has been counted and logged.
    std::rethrow_exception(failure);
}

} // namespace tb
