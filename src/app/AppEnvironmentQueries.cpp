/*
 * Runs the read-only database queries that the UI awaits, each on a worker thread. Each public
 * fetch method copies the current provider filter and its own arguments, then hands runQuery three
 * things: the event name with start fields, a closure that calls the matching Aggregator function,
 * and builders for the finish and fail fields. runQuery opens a developer-log operation and runs
 * the closure inside the database pool's read call. It then either logs finish with fields taken
 * from the result, or logs fail and rethrows to the awaiting caller. The closures capture by
 * value, so changing the filter after a call does not alter a query already started.
 */
#include "app/AppEnvironment.h"
#include "core/analytics/AggregatorHistory.h"
#include "core/analytics/AggregatorSessions.h"
#include "core/analytics/LocalCalendar.h"
#include "core/storage/DatabaseManager.h"
#include "services/platform/WorkerPool.h"

#include <qcoro/qcorofuture.h>

namespace tb {
namespace {

// Passed as the row limit to Aggregator::fetchSessions, so the session list never asks for more
// than 500 rows.
constexpr int sessionsListLimit = 500;

} // namespace

template <class T>
QCoro::Task<T> AppEnvironment::runQuery(std::string event, DeveloperLogFields startFields,
                                        std::function<T(SQLite::Database&)> query,
                                        std::function<DeveloperLogFields(const T&)> finishFields,
                                        DeveloperLogFields failFields) {
    // The log is copied before the first suspension, so the finish and fail calls after co_await
    // use this local copy instead of reaching the member through this.
    const AppLog log = log_;
    const auto operation = log_.start(event, "query", "ui", std::nullopt, nullptr, startFields);
    // Holds the exception from the handler so it can be logged and then rethrown after the catch
    // block ends.
    std::exception_ptr failure;
    try {
        // A failure to obtain services is caught below like a query failure: it is logged as a
        // failed operation and rethrown to the awaiting caller.
        auto database = ensureServices().first;
        auto read = WorkerPool::run([database, query] {
            // The outer lambda owns copies of database and query, and the inner lambda borrows
            // them by reference, which is valid because the read call returns before the outer
            // lambda ends.
            return database->pool().read([&](SQLite::Database& db) { return query(db); });
        });
        // An exception thrown by the query on the worker surfaces here and goes to the catch
        // block, so no finish event is logged for it.
        T result = co_await read;
        log.finish(operation, finishFields(result));
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only from the catch block, because the try body always ends in co_return.
    log.fail(operation, failure, failFields);
    std::rethrow_exception(failure);
}

QCoro::Task<std::vector<SessionRow>> AppEnvironment::fetchSessionsList(SessionSort sort, std::string search) {
    const ProviderFilter filter = providerFilter_;
    const std::string filterText = rawValue(filter);
    // The length the caller typed, counted in characters (not bytes).
    const auto length = static_cast<std::int64_t>(
        std::count_if(search.begin(), search.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
    // The count skips UTF-8 continuation bytes (10xxxxxx). "café" is five bytes, and its last byte
    // 0xA9 masks to 0x80, so search_length is 4. Only this length is logged, never the search text
    // itself.
    return runQuery<std::vector<SessionRow>>(
        "query.sessions.list", {{"sort", rawValue(sort)}, {"search_length", length}, {"filter", filterText}},
        [sort, search, filter](SQLite::Database& db) {
            return Aggregator::fetchSessions(db, sort, search, filter, sessionsListLimit);
        },
        [filterText](const std::vector<SessionRow>& rows) -> DeveloperLogFields {
            return {{"rows", static_cast<std::int64_t>(rows.size())}, {"filter", filterText}};
        },
        {{"filter", filterText}});
}

// An empty optional is a normal result: it finishes with found set to false and is not treated as
// a failure.
QCoro::Task<std::optional<SessionDetail>> AppEnvironment::fetchSessionDetail(std::string sessionId) {
    return runQuery<std::optional<SessionDetail>>(
        "query.session.detail", {{"session_id", sessionId}},
        [sessionId](SQLite::Database& db) { return Aggregator::fetchSessionDetail(db, sessionId); },
        [sessionId](const std::optional<SessionDetail>& detail) -> DeveloperLogFields {
            return {{"session_id", sessionId}, {"found", detail.has_value()}};
        },
        {{"session_id", sessionId}});
}

// LocalCalendar::current() is read inside the closure, so the day boundaries are those in force
// when the read runs.
QCoro::Task<std::vector<DaySummary>> AppEnvironment::fetchDaysList(int limit) {
    const ProviderFilter filter = providerFilter_;
    const std::string filterText = rawValue(filter);
    return runQuery<std::vector<DaySummary>>(
        "query.days.list", {{"limit", limit}, {"filter", filterText}},
        [limit, filter](SQLite::Database& db) {
            return Aggregator::fetchDays(db, limit, filter, LocalCalendar::current());
        },
        [filterText](const std::vector<DaySummary>& days) -> DeveloperLogFields {
            return {{"rows", static_cast<std::int64_t>(days.size())}, {"filter", filterText}};
        },
        {{"filter", filterText}});
}

// The day string is passed to the aggregator as the caller gave it, and the same text is logged in
// every event of the operation.
QCoro::Task<std::optional<DayDetail>> AppEnvironment::fetchDayDetail(std::string day) {
    const ProviderFilter filter = providerFilter_;
    const std::string filterText = rawValue(filter);
    return runQuery<std::optional<DayDetail>>(
        "query.day.detail", {{"day", day}, {"filter", filterText}},
        [day, filter](SQLite::Database& db) {
            return Aggregator::fetchDayDetail(db, day, filter, LocalCalendar::current());
        },
        [day, filterText](const std::optional<DayDetail>& detail) -> DeveloperLogFields {
            return {{"day", day}, {"found", detail.has_value()}, {"filter", filterText}};
        },
        {{"day", day}, {"filter", filterText}});
}

// The rows field counts the events returned for that one session on that one day.
QCoro::Task<std::vector<SessionDetail::Event>> AppEnvironment::fetchSessionEventsOnDay(std::string sessionId,
                                                                                       std::string day) {
    return runQuery<std::vector<SessionDetail::Event>>(
        "query.session_events_on_day", {{"session_id", sessionId}, {"day", day}},
        [sessionId, day](SQLite::Database& db) {
            return Aggregator::fetchEventsForSessionOnDay(db, sessionId, day, LocalCalendar::current());
        },
        [sessionId, day](const std::vector<SessionDetail::Event>& events) -> DeveloperLogFields {
            return {
                {"rows", static_cast<std::int64_t>(events.size())}, {"session_id", sessionId}, {"day", day}};
        },
        {{"session_id", sessionId}, {"day", day}});
}

} // namespace tb
