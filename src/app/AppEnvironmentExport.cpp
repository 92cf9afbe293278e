#include "app/AppEnvironment.h"
#include "app/UsageEventsCsv.h"
#include "services/platform/WorkerPool.h"
#include "core/storage/DatabaseManager.h"

#include <qcoro/qcorofuture.h>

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
    try {
        auto database = ensureServices().first;
        auto write =
            WorkerPool::run([database, destination] { return writeUsageEventsCSV(*database, destination); });
        const std::int64_t rows = co_await write;
        log.finish(operation, {{"path", destination.string()}, {"rows", rows}});
        co_return rows;
    } catch (...) {
        failure = std::current_exception();
    }
    log.fail(operation, failure, {{"path", destination.string()}});
    std::rethrow_exception(failure);
}

} // namespace tb
