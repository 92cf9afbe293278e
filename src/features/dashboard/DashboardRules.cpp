/*
 * Plain dashboard rules with no state. From the snapshots, the provider filter and the
 * enabled-provider set, they decide which providers count, build the headline statline and the
 * Activity strip cells, and choose the empty-state title and hint visibility. The filtering
 * helpers all go through providerIsVisible. Texts come from pickText when each call runs, so the
 * results depend on the active language as well as on the arguments. The statline's dollar amount
 * and the peak-day date use systemLocale; the other figures use tokenLocale.
 */
#include "features/dashboard/DashboardRules.h"

#include "core/l10n/L10n.h"
#include "features/dashboard/DashboardFormat.h"
#include "features/dashboard/DashboardTexts.h"

#include <algorithm>

namespace tb {

bool DashboardRules::providerIsVisible(const std::string& provider, ProviderFilter filter,
                                       const std::set<std::string>& enabledProviders) {
    // The enabled set is checked first, so a disabled provider stays hidden even under its own
    // filter.
    if (!enabledProviders.contains(provider)) {
        return false;
    }
    // Under a one-provider filter, a provider passes only when its string equals rawValue(filter).
    return filter == ProviderFilter::all || provider == rawValue(filter);
}

int DashboardRules::visibleProviderCount(ProviderFilter filter,
                                         const std::set<std::string>& enabledProviders) {
    int count = 0;
    // Only these two names are counted, whatever else the set holds. When both are visible the
    // result is 2, which is what turns on the Composition provider breakdown.
    for (const char* provider : {"codex", "claude"}) {
        count += providerIsVisible(provider, filter, enabledProviders) ? 1 : 0;
    }
    return count;
}

std::vector<DailyBreakdownPoint>
DashboardRules::visibleBreakdown(const std::vector<DailyBreakdownPoint>& points, ProviderFilter filter,
                                 const std::set<std::string>& enabledProviders) {
    std::vector<DailyBreakdownPoint> kept;
    // Keeps the input order and drops the points of hidden providers. An empty input gives an
    // empty result.
    std::copy_if(points.begin(), points.end(), std::back_inserter(kept),
                 [&](const DailyBreakdownPoint& point) {
                     return providerIsVisible(point.provider, filter, enabledProviders);
                 });
    return kept;
}

std::vector<ProviderShare>
DashboardRules::visibleProviderShares(const std::vector<ProviderShare>& shares, ProviderFilter filter,
                                      const std::set<std::string>& enabledProviders) {
    std::vector<ProviderShare> kept;
    std::copy_if(shares.begin(), shares.end(), std::back_inserter(kept), [&](const ProviderShare& share) {
        return providerIsVisible(share.provider, filter, enabledProviders);
    });
    return kept;
}

DashboardStatline DashboardRules::statline(const std::optional<MenuBarSnapshot>& menuBar,
                                           ProviderFilter filter,
                                           const std::set<std::string>& enabledProviders,
                                           HeadlineWindow window, const std::string& tokenLocale,
                                           const std::string& systemLocale) {
    // These pointers point into *menuBar and are used only within this call. With no menu-bar
    // snapshot the list stays empty and nothing is summed.
    std::vector<const ProviderStats*> counted;
    if (menuBar) {
        const bool all = filter == ProviderFilter::all;
        // Under a one-provider filter that provider is summed without a check against the enabled
        // set. Under all, each enabled one is summed.
        if ((all && enabledProviders.contains("codex")) || filter == ProviderFilter::codex) {
            counted.push_back(&menuBar->codex);
        }
        if ((all && enabledProviders.contains("claude")) || filter == ProviderFilter::claude) {
            counted.push_back(&menuBar->claude);
        }
    }
    double usd = 0;
    std::int64_t tokens = 0;
    std::int64_t sessions = 0;
    for (const ProviderStats* stats : counted) {
        // Each counted provider adds either its 30-day figures or its 7-day figures. Any window
        // other than last30d takes the 7-day ones.
        const bool month = window == HeadlineWindow::last30d;
        usd += month ? stats->last30dValueUSD : stats->last7dValueUSD;
        tokens += month ? stats->last30dTokens : stats->last7dTokens;
        sessions += month ? stats->last30dSessionCount : stats->last7dSessionCount;
    }
    DashboardStatline line;
    // Usage exists if any one of the three sums is positive. The empty form returns with an empty
    // help string.
    line.hasUsage = usd > 0 || tokens > 0 || sessions > 0;
    if (!line.hasUsage) {
        line.text = L10n::dashboardHeadlineStatlineEmpty(window);
        return line;
    }
    // Example: 7-day figures of $12.50 and 1,200,000 tokens plus $3 and 300,000 tokens give
    // currencyUSD(15.5) in systemLocale and compactDefault(1,500,000) in tokenLocale.
    line.text = L10n::dashboardHeadlineStatline(
        window, DashboardFormat::currencyUSD(usd, systemLocale),
        DashboardFormat::compactDefault(static_cast<double>(tokens), tokenLocale), sessions);
    line.help =
        pickText("What these tokens would have cost if billed at API list price. Not what you actually "
                 "paid for your subscription.",
                 "如果按 API 标价计费，这些 Token 会花掉的金额。并不是你订阅实际支付的费用。");
    return line;
}

std::vector<ActivityMetric> DashboardRules::activityMetrics(const DashboardSnapshot& snapshot,
                                                            const std::string& tokenLocale) {
    const auto& activity = snapshot.activity;
    // A dash stands in when both share lists are empty. modelShares30d is preferred over
    // modelShares, and each list's first entry is taken as the top model.
    std::string topModel = "—";
    if (!snapshot.modelShares30d.empty()) {
        topModel = snapshot.modelShares30d.front().displayName;
    } else if (!snapshot.modelShares.empty()) {
        topModel = snapshot.modelShares.front().displayName;
    }
    // Eight cells in a fixed order. The help field is empty in every one, so none of them has a
    // tooltip.
    return {
        {DashboardFormat::compactTokens(activity.lifetimeTokens, tokenLocale),
         pickText("Lifetime tokens", "累计 tokens"), ""},
        {DashboardFormat::compactUSD(snapshot.overview.totalValueUSD, tokenLocale),
         pickText("Total cost", "总花费"), ""},
        {DashboardFormat::groupedInteger(activity.activeDays, tokenLocale),
         pickText("Active days", "活跃天数"), ""},
        {L10n::activityStreakDays(activity.currentStreakDays), pickText("Current streak", "当前连续"), ""},
        {L10n::activityStreakDays(activity.longestStreakDays), pickText("Longest streak", "最长连续"), ""},
        {DashboardFormat::compactTokens(activity.peakDayTokens, tokenLocale),
         pickText("Peak tokens", "单日峰值"), ""},
        {topModel, pickText("Top model", "常用模型"), ""},
        {DashboardFormat::compactDefault(static_cast<double>(snapshot.overview.totalEvents), tokenLocale),
         pickText("Events", "消息数"), ""},
    };
}

std::vector<ActivityMetric> DashboardRules::activityStrip(std::vector<ActivityMetric> metrics,
                                                          const ActivitySnapshot& activity,
                                                          const LocalCalendar& calendar,
                                                          const std::string& tokenLocale,
                                                          const std::string& systemLocale) {
    // A non-empty list is returned unchanged. The four fallback cells are built only for an empty
    // one.
    if (!metrics.empty()) {
        return metrics;
    }
    const auto tokens = [&](std::int64_t count) {
        // Counts below one print a literal 0 instead of going through the compact formatter, so
        // negative counts also show 0.
        return count < 1 ? std::string("0") : DashboardFormat::compactTokens(count, tokenLocale);
    };
    // Without a peak day the peak cell's help string is empty, so it has no tooltip.
    const std::string peakDay =
        activity.peakDay ? DashboardFormat::date(calendar.localDate(*activity.peakDay), "yMMMd", systemLocale)
                         : std::string();
    return {
        {tokens(activity.lifetimeTokens), pickText("Lifetime tokens", "累计 tokens"), ""},
        {tokens(activity.peakDayTokens), pickText("Peak tokens", "单日峰值"), peakDay},
        {L10n::activityStreakDays(activity.currentStreakDays), pickText("Current streak", "当前连续"), ""},
        {L10n::activityStreakDays(activity.longestStreakDays), pickText("Longest streak", "最长连续"), ""},
    };
}

bool DashboardRules::hiddenIconHintVisible(bool menuBarUnreachable, bool firstRunHintDismissed) {
    return menuBarUnreachable && !firstRunHintDismissed;
}

bool DashboardRules::snapshotMatchesScope(const std::optional<DashboardSnapshotScope>& snapshotScope,
                                          ProviderFilter filter,
                                          const std::set<std::string>& enabledProviders) {
    // A missing scope never matches. The enabled sets are compared as whole sets, so enabling one
    // more provider also makes the older snapshot stale.
    return snapshotScope && snapshotScope->filter == filter &&
           snapshotScope->enabledProviders == enabledProviders;
}

std::string DashboardRules::emptyStateTitle(bool isLoading) {
    return isLoading ? pickText("Loading dashboard…", "正在加载仪表盘…")
                     : pickText("No data yet", "暂无数据");
}

} // namespace tb
