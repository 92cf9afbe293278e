/*
 * Tests price-list refreshes through the application: the staleness check on the newest fetch
 * time, and the guard that lets only one LiteLLM sync run at a time. They also cover how a failed
 * refresh does or does not reach the shown error, what a successful sync does to the dashboard,
 * restoring defaults, and QA mode. The fixture edits the stored fetch time directly in SQLite, and
 * its helpers start a coroutine and pump the event loop until it ends. The harness can hold the
 * price-list fetch open and fail it later, and it counts fetches and logged events.
 */
#include "app/AppTestSupport.h"
#include "core/l10n/TimeOfDay.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"

#include <qcoro/qcorotask.h>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb::test {
namespace {

using std::chrono::seconds;

class PricingTest : public ::testing::Test {
protected:
    // This writes the fetch time into the row with the smallest model_id through the database's
    // write pool, and a nullopt binds SQL NULL. ensureServices supplies the database.
    void setNewestFetch(const std::optional<std::string>& text) {
        auto database = harness.app->ensureServices().first;
        database->pool().write([&](SQLite::Database& db) {
            SQLite::Statement update(db, "UPDATE pricing_catalog SET fetched_at = ? WHERE model_id = "
                                         "(SELECT min(model_id) FROM pricing_catalog)");
            if (text) {
                update.bind(1, *text);
            } else {
                update.bind(1);
            }
            update.exec();
        });
    }
    // The result of waitFor is ignored here; callers check the returned outcome themselves.
    template <class T> std::shared_ptr<TaskOutcome<T>> run(QCoro::Task<T> task) {
        auto outcome = start(std::move(task));
        AppHarness::waitFor([&] { return outcome->done; });
        return outcome;
    }
    // The void task is wrapped in a coroutine that swallows any exception before setting the flag,
    // so the flag means the task finished, not that it succeeded. The shared_ptr keeps the flag
    // alive for the wrapper after this function returns.
    static std::shared_ptr<bool> startVoid(QCoro::Task<void> task) {
        auto done = std::make_shared<bool>(false);
        [](QCoro::Task<void> task, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (...) {
            }
            *done = true;
        }(std::move(task), done);
        return done;
    }
    void runVoid(QCoro::Task<void> task) {
        auto done = startVoid(std::move(task));
        AppHarness::waitFor([&] { return *done; });
    }
    AppHarness harness;
};

TEST_F(PricingTest, PricesFetchedLessThanADayAgoAreFreshAndADayOldAreStale) {
    auto& app = harness.make();
    struct Case {
        std::int64_t age;
        const char* result;
    };
    // With a limit of 86400 seconds, an age of 86399 is fresh and skipped, exactly 86400 is stale
    // and refreshes, and a time 60 seconds in the future is treated as fresh.
    for (const Case c : {Case{86399, "skipped"}, Case{86400, "success"}, Case{-60, "skipped"}}) {
        harness.events.clear();
        setNewestFetch(ISO8601::fractional.format(harness.clock.now() - seconds(c.age)));
        runVoid(app.refreshPricingIfStale(86400));
        auto finish = harness.last("pricing.refresh_if_stale.finish");
        ASSERT_TRUE(finish) << c.age;
        EXPECT_EQ(finish->result, c.result) << c.age;
        // The count is compared with a bool: one refresh event when the case expects success, and
        // none otherwise.
        EXPECT_EQ(harness.count("pricing.refresh_if_stale.refresh"), c.result == std::string("success"))
            << c.age;
        if (c.result == std::string("skipped")) {
            EXPECT_EQ(finish->field("reason"), "fresh");
        }
    }
    // The limit is logged as a floating-point number of seconds.
    EXPECT_EQ(harness.last("pricing.refresh_if_stale.start")->field("max_age_seconds"), "86400.0");
}

TEST_F(PricingTest, AFetchTimeThatDoesNotParseIsStale) {
    auto& app = harness.make();
    // A time that does not parse is treated as stale: the refresh runs with an empty "latest"
    // field and fetches the list once.
    setNewestFetch("yesterday");
    runVoid(app.refreshPricingIfStale(86400));
    EXPECT_EQ(harness.last("pricing.refresh_if_stale.refresh")->field("latest"), "");
    EXPECT_EQ(harness.priceListFetches, 1);
}

TEST_F(PricingTest, AFailedStaleRefreshSetsTheErrorAndASecondSyncDuringOneReturnsZero) {
    auto& app = harness.make();
    // Holding the fetch keeps the first sync in flight, so the second sync arrives during it,
    // returns 0 at once and makes no second fetch.
    harness.holdPriceList = true;
    auto first = start(app.refreshPricingFromLiteLLM());
    EXPECT_TRUE(app.isRefreshingPricing());
    auto second = run(app.refreshPricingFromLiteLLM());
    EXPECT_EQ(second->value, 0);
    EXPECT_EQ(harness.last("pricing.litellm_refresh.skip")->field("reason"), "already-refreshing");
    EXPECT_EQ(harness.priceListFetches, 1);
    // Failing the held fetch ends the first sync with an error and clears the refreshing flag, but
    // it leaves lastError empty.
    harness.heldPriceList.fail(
        std::make_exception_ptr(std::runtime_error("LiteLLM fetch failed with HTTP 503.")));
    AppHarness::waitFor([&] { return first->done; });
    EXPECT_TRUE(first->error);
    EXPECT_FALSE(app.isRefreshingPricing());
    EXPECT_FALSE(app.lastError()); // the sync action shows its own error

    harness.holdPriceList = false;
    harness.priceList.clear();
    harness.events.clear();
    // Through the stale check the failure becomes the general error.
    harness.holdPriceList = true;
    // A new held fetch replaces the old one, and it is failed only after the second fetch has
    // begun, so the failure reaches the stale check's own fetch.
    harness.heldPriceList = {};
    auto stale = startVoid(app.refreshPricingIfStale(86400));
    AppHarness::waitFor([&] { return harness.priceListFetches == 2; });
    harness.heldPriceList.fail(std::make_exception_ptr(std::runtime_error("connection refused")));
    AppHarness::waitFor([&] { return *stale; });
    // One line, with no prefix of the developer's, that says when it is tried again.
    EXPECT_EQ(app.lastError(), "The LiteLLM price list could not be fetched (connection refused). It is tried "
                               "again at " +
                                   TimeOfDay::shortTime(harness.clock.now() + seconds(300), Language::english) +
                                   ".");
    EXPECT_EQ(harness.count("pricing.refresh_if_stale.fail"), 1);
}

TEST_F(PricingTest, ASyncThatMatchesRowsRecordsItsTimeAndRefreshesTheDashboard) {
    auto& app = harness.make();
    // A model taken from the stored catalog makes the price-list entry match an existing row, so
    // at least one row must update.
    auto catalog = run(app.loadPricingCatalog());
    ASSERT_TRUE(catalog->value && !catalog->value->empty());
    const std::string model = catalog->value->front().modelId;
    harness.priceList = {priceListEntry(model, 0.000123, 0.000456)};
    auto updated = run(app.refreshPricingFromLiteLLM());
    ASSERT_TRUE(updated->value);
    EXPECT_GE(*updated->value, 1);
    auto finish = harness.last("pricing.litellm_refresh.finish");
    // The finish event records the fake clock's current time as the newest fetch. The dashboard
    // refresh that the sync starts has trigger "pricing" and names the sync's operation as its
    // parent.
    EXPECT_EQ(finish->field("latest"), ISO8601::fractional.format(harness.clock.now()));
    EXPECT_EQ(harness.last("dashboard.refresh.start")->trigger, "pricing");
    EXPECT_EQ(harness.last("dashboard.refresh.start")->parentID, finish->operationID);
    AppHarness::waitFor([&] { return !app.isLoadingDashboard() && !app.isLoadingMenuBar(); });

    // After defaults are restored, the first catalog row still reports "litellm" as its source,
    // and the catalog load logs as many rows as it returned.
    runVoid(app.restorePricingDefaults());
    EXPECT_EQ(harness.count("pricing.restore_defaults.finish"), 1);
    auto after = run(app.loadPricingCatalog());
    EXPECT_EQ(after->value->front().priceSource, "litellm");
    EXPECT_EQ(harness.last("pricing.catalog.load.finish")->field("rows"),
              std::to_string(after->value->size()));
    AppHarness::waitFor([&] { return !app.isLoadingDashboard() && !app.isLoadingMenuBar(); });
}

TEST_F(PricingTest, QAModeNeverRefreshesPrices) {
    // QA mode is turned on before the app is made. Both refresh paths then skip with reason
    // local-qa and fetch nothing.
    harness.enableQAMode();
    auto& app = harness.make();
    runVoid(app.refreshPricingIfStale(86400));
    auto count = run(app.refreshPricingFromLiteLLM());
    EXPECT_EQ(count->value, 0);
    EXPECT_EQ(harness.last("pricing.refresh_if_stale.skip")->field("reason"), "local-qa");
    EXPECT_EQ(harness.last("pricing.litellm_refresh.skip")->field("reason"), "local-qa");
    EXPECT_EQ(harness.priceListFetches, 0);
}

} // namespace
} // namespace tb::test
