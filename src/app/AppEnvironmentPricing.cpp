/*
 * Keeps the model price list up to date. It reads the newest fetched_at of pricing_catalog on a
 * worker, and it fetches the LiteLLM price list again when that time is missing, unreadable or
 * older than the allowed age. Fetched entries are stored in one worker write. A failure sets a
 * user-facing error with the retry time and schedules a retry whose delay doubles up to one hour,
 * and any success resets that backoff. isRefreshingPricing_ keeps fetches from overlapping. The
 * file also restores the seeded default catalog and loads the catalog rows for the settings.
 */
#include "app/AppEnvironment.h"
#include "core/l10n/L10n.h"
#include "core/l10n/SystemReason.h"
#include "core/l10n/TimeOfDay.h"
#include "core/models/ISO8601.h"
#include "core/pricing/LiteLLMError.h"
#include "core/pricing/PricingService.h"
#include "core/storage/DatabaseManager.h"
#include "services/platform/NetworkReason.h"
#include "services/platform/WorkerPool.h"
#include "services/pricing/LiteLLMPricingSource.h"

#include <qcoro/qcorofuture.h>
#include <QPointer>
#include <simdjson.h>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {
namespace {

// One day in seconds, the age used when a retry checks the prices again.
constexpr double pricingMaxAgeSeconds = 86400;
// First retry delay; each further failure doubles it up to pricingRetryLongestDelay.
constexpr std::chrono::seconds pricingRetryFirstDelay{300};
constexpr std::chrono::seconds pricingRetryLongestDelay{3600};
// Wait used when a retry finds a settings sync still running.
constexpr std::chrono::seconds pricingRetryWhileBusy{60};

// No time is logged as an empty text.
std::string timeText(const std::optional<std::chrono::system_clock::time_point>& time) {
    return time ? ISO8601::fractional.format(*time) : std::string();
}

} // namespace

QCoro::Task<std::optional<AppEnvironment::WallTime>>
AppEnvironment::latestPriceTime(std::shared_ptr<DatabaseManager> database) {
    auto read = WorkerPool::run([database] {
        return database->pool().read([](SQLite::Database& db) -> std::optional<std::string> {
            SQLite::Statement query(db, "SELECT fetched_at FROM pricing_catalog WHERE fetched_at IS NOT NULL "
                                        "ORDER BY fetched_at DESC LIMIT 1");
            // No row, or a NULL value, gives no time.
            if (!query.executeStep() || query.getColumn(0).isNull()) {
                return std::nullopt;
            }
            return query.getColumn(0).getString();
        });
    });
    const std::optional<std::string> text = co_await read;
    // A newest text that does not parse counts as no time at all.
    std::optional<WallTime> latest;
    if (text) {
        latest = clockTime(ISO8601::parse(*text));
    }
    co_return latest;
}

// Checks the age of the stored prices and fetches again only when they are stale. Read-only
// databases and fresh prices are logged as skipped, and fresh prices also reset the retry backoff.
QCoro::Task<void> AppEnvironment::refreshPricingIfStale(double maxAgeSeconds) {
    if (isLocalQAActive()) {
        log_.event("pricing.refresh_if_stale.skip", DeveloperLogLevel::info, "pricing",
                   {.trigger = "background", .result = "skipped", .fields = {{"reason", "local-qa"}}});
        co_return;
    }
    QPointer<AppEnvironment> self(this);
    const AppLog log = log_;
    const auto operation = log_.start("pricing.refresh_if_stale", "pricing", "background", std::nullopt,
                                      nullptr, {{"max_age_seconds", maxAgeSeconds}});
    std::exception_ptr failure;
    try {
        auto database = ensureServices().first;
        // A read-only database is skipped, not failed: no error is set and no retry is scheduled.
        if (database->pool().isReadOnly()) {
            // New prices could not be stored.
            log.finish(operation, {{"reason", "database-read-only"}}, "skipped");
            co_return;
        }
        auto latestRead = latestPriceTime(database);
        const auto latest = co_await std::move(latestRead);
        if (!self) {
            co_return;
        }
        // For example, prices fetched 3 hours ago give 10800 < 86400, so nothing is fetched.
        if (latest && std::chrono::duration<double>(now() - *latest).count() < maxAgeSeconds) {
            pricingSucceeded();
            log.finish(operation, {{"reason", "fresh"}, {"latest", timeText(latest)}}, "skipped");
            co_return;
        }
        log.event(
            "pricing.refresh_if_stale.refresh", DeveloperLogLevel::info, "pricing",
            {.operation = &operation, .trigger = "background", .fields = {{"latest", timeText(latest)}}});
        auto refresh = refreshPricingFromLiteLLM();
        co_await std::move(refresh);
        // A state that went meanwhile may have taken its log's sink with it.
        if (!self) {
            co_return;
        }
        pricingSucceeded();
        log.finish(operation);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The error and the retry are set only while the instance exists; the failure is logged either
    // way.
    if (self) {
        // New prices that could not be stored are the database's failure, said as such.
        const auto storage = describeStorageFailure(failure);
        // This flag lets retryPricingIfStorageRecovered act once the disk stores again.
        pricingFailedToStore_ = storage.has_value();
        // Scheduling comes first, because the error text shows the retry time.
        const WallTime retryAt = schedulePricingRetry();
        setError(ErrorSource::pricing,
                 storage ? *storage
                         : L10n::priceListNotFetched(pricingFailureReason(failure), TimeOfDay::shortTime(retryAt)));
    }
    log.fail(operation, failure);
}

// Picks the text shown as the reason: a storage failure first, then a network failure, then an
// HTTP status for an invalid response, and an unreadable price list for other LiteLLM or JSON
// errors. Anything else falls back to the log's user description.
std::string AppEnvironment::pricingFailureReason(const std::exception_ptr& error) const {
    if (auto storage = describeStorageFailure(error)) {
        return *storage;
    }
    try {
        std::rethrow_exception(error);
    } catch (const LiteLLMPricingSource::TransportError& failure) {
        return SystemReason::text(NetworkReason::reasonOf(failure.code(), failure.what()));
    } catch (const LiteLLMError& failure) {
        // Only invalid responses carry a status code worth showing; other LiteLLM kinds read as an
        // unreadable list.
        if (failure.kind() == LiteLLMError::Kind::invalidResponse) {
            return SystemReason::text(SystemReason::Reason::httpStatus, ActiveLanguage::get(),
                                      failure.statusCode());
        }
        return L10n::priceListUnreadable();
    } catch (const simdjson::simdjson_error&) {
        return L10n::priceListUnreadable();
    } catch (...) {
    }
    return AppLog::logError(error).userDescription;
}

// Delays by failure count 0, 1, 2, 3, 4 are 300, 600, 1200, 2400 and 3600 seconds; 4800 is capped
// at 3600, and higher counts stay at the cap.
AppEnvironment::WallTime AppEnvironment::schedulePricingRetry() {
    using namespace std::chrono;
    // The shift is bounded at 4 before it is taken, so the factor never grows past 16.
    const seconds delay = std::min<seconds>(pricingRetryFirstDelay * (1 << std::min(pricingFailures_, 4)),
                                            pricingRetryLongestDelay);
    // The count goes up after the delay is worked out, so the first failure waits the first delay.
    ++pricingFailures_;
    pricingRetryAt_ = now() + delay;
    // Assigning a new handle replaces any retry that was still scheduled.
    pricingRetry_ = clock_->schedule(delay, [this] { retryPricing(); });
    return *pricingRetryAt_;
}

// Timer callback: it re-checks staleness instead of always fetching, so prices stored meanwhile
// cost no fetch.
void AppEnvironment::retryPricing() {
    // Dropping the handle from inside its own callback is safe once the call has run.
    auto finished = std::move(pricingRetry_);
    if (stopReason()) {
        // A stopping state fetches nothing.
        pricingRetryAt_.reset();
        return;
    }
    // Rescheduling while busy leaves the failure count as it is, so it does not lengthen the
    // backoff.
    if (isRefreshingPricing_) {
        // A sync from the settings runs: its fetch is the try; if it fails,
        // this one follows shortly.
        pricingRetry_ = clock_->schedule(pricingRetryWhileBusy, [this] { retryPricing(); });
        return;
    }
    pricingRetryAt_.reset();
    log_.event("pricing.refresh_if_stale.retry", DeveloperLogLevel::info, "pricing",
               {.trigger = "background", .fields = {{"failures", pricingFailures_}}});
    // The returned task is not awaited; its own failure path schedules the next retry.
    refreshPricingIfStale(pricingMaxAgeSeconds);
}

// Resets the backoff to the first delay and drops the waiting retry and its time.
void AppEnvironment::pricingSucceeded() {
    pricingRetry_.reset();
    pricingRetryAt_.reset();
    pricingFailures_ = 0;
    pricingFailedToStore_ = false;
    clearError(ErrorSource::pricing);
}

// Acts only after a storage failure, when a scan just stored, and when the pool reports no storage
// failure and is neither damaged nor read-only.
void AppEnvironment::retryPricingIfStorageRecovered(DatabaseManager* database, bool scanStored) {
    if (!pricingFailedToStore_ || !database || !scanStored || database->pool().storageFailure() != 0 ||
        database->pool().isDamaged() || database->pool().isReadOnly()) {
        return;
    }
    // The disk that was full stores again: the line that said so is no longer
    // true, and the prices it kept out can be fetched now.
    pricingFailedToStore_ = false;
    clearError(ErrorSource::pricing);
    retryPricing();
}

// Fetches and stores the price list and returns the number of rows updated; it returns 0 when
// skipped. A failure is rethrown to the caller after it is logged.
QCoro::Task<int> AppEnvironment::refreshPricingFromLiteLLM() {
    const auto skip = [this](const char* reason) {
        log_.event("pricing.litellm_refresh.skip", DeveloperLogLevel::info, "pricing",
                   {.trigger = "settings", .result = "skipped", .fields = {{"reason", reason}}});
    };
    if (isLocalQAActive()) {
        skip("local-qa");
        co_return 0;
    }
    if (isRefreshingPricing_) {
        skip("already-refreshing");
        co_return 0;
    }
    // Set before the first suspension, so a second call during the fetch skips as already
    // refreshing.
    isRefreshingPricing_ = true;
    QPointer<AppEnvironment> self(this);
    const AppLog log = log_;
    const auto operation =
        log_.start("pricing.litellm_refresh", "pricing", "settings", std::nullopt, nullptr);
    std::exception_ptr failure;
    try {
        auto database = ensureServices().first;
        if (database->pool().isReadOnly()) {
            // Not fetched: the prices could not be stored.
            throw DatabaseReadOnlyError(databaseReadOnlyText().value_or("the database is read-only"));
        }
        auto fetch = dependencies_.fetchPriceList();
        const auto entries = co_await std::move(fetch);
        // If the instance went away during the fetch, nothing is stored and the busy flag is left
        // as it is.
        if (!self) {
            co_return 0;
        }
        const std::string fetchedAt = ISO8601::fractional.format(now());
        // Entries and the timestamp are copied into the worker; fetchedAt is taken once, so every
        // stored row shares it.
        auto apply = WorkerPool::run([database, entries, fetchedAt] {
            return database->pool().write([&](SQLite::Database& db) {
                return PricingService::applyLiteLLMUpdate(entries, db, fetchedAt);
            });
        });
        const int updated = co_await apply;
        // The fetched list is kept only while the instance exists; the rows are already stored
        // either way.
        if (self) {
            lastPriceList_ = std::make_shared<const FetchedPriceList>(FetchedPriceList{entries, fetchedAt});
        }
        auto latestRead = latestPriceTime(database);
        const auto latest = co_await std::move(latestRead);
        if (!self) {
            co_return updated;
        }
        refreshDashboard("pricing", &operation);
        // New prices stored disprove a failure of the refresh at start.
        pricingSucceeded();
        log.finish(operation, {{"updated", updated}, {"latest", timeText(latest)}});
        // The busy flag drops only after the dashboard refresh and the reset, followed by the
        // signal that waiting code listens for.
        isRefreshingPricing_ = false;
        emit backgroundWorkEnded();
        co_return updated;
    } catch (...) {
        failure = std::current_exception();
    }
    // On failure the flag is cleared only if the instance still exists, and the exception then
    // goes on to the caller.
    log.fail(operation, failure);
    if (self) {
        isRefreshingPricing_ = false;
        emit backgroundWorkEnded();
    }
    std::rethrow_exception(failure);
}

// Reseeds the catalog and backfills every value inside one write call, then refreshes the
// dashboard if the instance still exists.
QCoro::Task<void> AppEnvironment::restorePricingDefaults() {
    QPointer<AppEnvironment> self(this);
    const AppLog log = log_;
    const auto operation =
        log_.start("pricing.restore_defaults", "pricing", "settings", std::nullopt, nullptr);
    std::exception_ptr failure;
    try {
        auto database = ensureServices().first;
        if (database->pool().isReadOnly()) {
            throw DatabaseReadOnlyError(databaseReadOnlyText().value_or("the database is read-only"));
        }
        // Both steps share one write call, so they run one after the other on the same connection.
        auto restore = WorkerPool::run([database] {
            database->pool().write([](SQLite::Database& db) {
                PricingService::seedCatalog(db);
                PricingService::backfillAllValues(db);
            });
        });
        co_await restore;
        if (self) {
            refreshDashboard("pricing", &operation);
        }
        log.finish(operation);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    log.fail(operation, failure);
    std::rethrow_exception(failure);
}

// Loads every catalog row on a worker, logs the row count and returns the rows; a failure is
// logged and then rethrown.
QCoro::Task<std::vector<PricingCatalogRow>> AppEnvironment::loadPricingCatalog() {
    const AppLog log = log_;
    const auto operation = log_.start("pricing.catalog.load", "pricing", "settings", std::nullopt, nullptr);
    std::exception_ptr failure;
    try {
        auto database = ensureServices().first;
        auto read = WorkerPool::run([database] {
            return database->pool().read([](SQLite::Database& db) { return PricingCatalogRow::loadAll(db); });
        });
        auto rows = co_await read;
        log.finish(operation, {{"rows", static_cast<std::int64_t>(rows.size())}});
        co_return rows;
    } catch (...) {
        failure = std::current_exception();
    }
    log.fail(operation, failure);
    std::rethrow_exception(failure);
}

} // namespace tb
