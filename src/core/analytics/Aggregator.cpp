/*
 * Assembles the dashboard and menu-bar snapshots from the database. Each load function opens one
 * read through the pool and hands its database to the matching fetch function, so a caller that
 * already holds a read can call fetch directly. fetchDashboard takes most members from a single
 * series scan, then adds the model and provider shares and, outside the Claude filter, the Codex
 * limits. fetchMenuBar joins the per-provider stats with Claude billing blocks.
 */
#include "core/analytics/Aggregator.h"

#include "core/analytics/AggregatorRateLimits.h"
#include "core/analytics/AggregatorReports.h"
#include "core/analytics/DashboardSeries.h"
#include "core/storage/DatabasePool.h"

namespace tb::Aggregator {

DashboardSnapshot loadDashboard(DatabasePool& pool, ProviderFilter provider,
                                const EnabledProviders& enabledProviders) {
    // The wall clock and LocalCalendar::current() are read here, once, and passed down to every
    // member.
    return loadDashboard(pool, provider, enabledProviders, std::chrono::system_clock::now(),
                         LocalCalendar::current());
}

DashboardSnapshot loadDashboard(DatabasePool& pool, ProviderFilter provider,
                                const EnabledProviders& enabledProviders, Instant now,
                                const LocalCalendar& calendar) {
    // The lambda captures by reference. pool.read hands back the lambda's result as this call's
    // return value.
    return pool.read(
        [&](SQLite::Database& db) { return fetchDashboard(db, provider, enabledProviders, now, calendar); });
}

DashboardSnapshot fetchDashboard(SQLite::Database& db, ProviderFilter provider,
                                 const EnabledProviders& enabledProviders, Instant now,
                                 const LocalCalendar& calendar) {
    // Every member that reads all of the scope's events comes from one scan.
    DashboardSeries series = fetchDashboardSeries(db, provider, enabledProviders, now, calendar);
    DashboardSnapshot snapshot;
    snapshot.overview = std::move(series.overview);
    snapshot.daily = std::move(series.daily);
    snapshot.dailyExtended = std::move(series.dailyExtended);
    snapshot.dailyProviderExtended = std::move(series.dailyProviderExtended);
    snapshot.dailyModelExtended = std::move(series.dailyModelExtended);
    snapshot.monthly = std::move(series.monthly);
    snapshot.modelShares = std::move(series.modelShares);
    // The second call passes 60 and 30 where the first passes 30 and 0, which fills the
    // prior-30-day shares beside the current ones.
    snapshot.modelShares30d = fetchModelShares(db, provider, 30, 0, enabledProviders);
    snapshot.modelSharesPrior30d = fetchModelShares(db, provider, 60, 30, enabledProviders);
    snapshot.providerShares30d = fetchProviderShares30d(db, provider, enabledProviders);
    // The filter alone decides: Codex limits show under "all" even when Codex
    // is disabled.
    if (provider != ProviderFilter::claude) {
        // For the Claude filter these two members keep their default values.
        snapshot.recentRateLimits = fetchRateLimitHistory(db, 24);
        snapshot.codexQuota = fetchCodexQuota(db);
    }
    snapshot.activity = std::move(series.activity);
    return snapshot;
}

MenuBarSnapshot loadMenuBar(DatabasePool& pool, std::optional<BillingBlocks::Snapshot> anthropicBlocks) {
    return pool.read([&](SQLite::Database& db) {
        // `now` is taken inside the read and is only used if the fallback blocks are queried.
        return fetchMenuBar(db, std::move(anthropicBlocks), std::chrono::system_clock::now());
    });
}

MenuBarSnapshot fetchMenuBar(SQLite::Database& db, std::optional<BillingBlocks::Snapshot> anthropicBlocks,
                             Instant now) {
    auto stats = fetchPerProviderStats(db);
    MenuBarSnapshot snapshot;
    // at() throws when a key is absent, so this needs the stats to hold both "codex" and "claude".
    snapshot.codex = stats.at("codex");
    snapshot.claude = stats.at("claude");
    // Blocks the caller gives are moved in unchanged. Otherwise the Claude blocks are queried at
    // the same `now` inside this read.
    snapshot.anthropicBlocks = anthropicBlocks
                                   ? std::move(*anthropicBlocks)
                                   : BillingBlocks::loadSnapshot(db, ProviderFilter::claude, now, 3);
    return snapshot;
}

} // namespace tb::Aggregator
