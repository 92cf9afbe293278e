#pragma once

#include "app/DashboardSnapshotScope.h"
#include "core/analytics/DashboardSnapshot.h"
#include "core/analytics/HeadlineWindow.h"
#include "core/analytics/LocalCalendar.h"
#include "core/analytics/MenuBarSnapshot.h"
#include "core/analytics/ProviderFilter.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tb {

// One figure of the Activity strip, already formatted.
struct ActivityMetric {
    std::string value;
    std::string label;
    // The cell's tooltip; empty for none.
    std::string help;
    bool operator==(const ActivityMetric&) const = default;
};

// The headline row.
struct DashboardStatline {
    std::string text;
    // The empty form is drawn in the tertiary colour and has no help text.
    bool hasUsage = false;
    std::string help;
    bool operator==(const DashboardStatline&) const = default;
};

// The rules of the Dashboard tab as plain functions of what it reads.
namespace DashboardRules {

// Not enabled: hidden; else every provider under "all", only its own under a
// one-provider filter.
bool providerIsVisible(const std::string& provider, ProviderFilter filter,
                       const std::set<std::string>& enabledProviders);
int visibleProviderCount(ProviderFilter filter, const std::set<std::string>& enabledProviders);

std::vector<DailyBreakdownPoint> visibleBreakdown(const std::vector<DailyBreakdownPoint>& points,
                                                  ProviderFilter filter,
                                                  const std::set<std::string>& enabledProviders);
std::vector<ProviderShare> visibleProviderShares(const std::vector<ProviderShare>& shares,
                                                 ProviderFilter filter,
                                                 const std::set<std::string>& enabledProviders);

// The headline for the window of the settings. Amounts in `systemLocale`,
// tokens in `tokenLocale`.
DashboardStatline statline(const std::optional<MenuBarSnapshot>& menuBar, ProviderFilter filter,
                           const std::set<std::string>& enabledProviders, HeadlineWindow window,
                           const std::string& tokenLocale, const std::string& systemLocale);

// The eight Activity figures.
std::vector<ActivityMetric> activityMetrics(const DashboardSnapshot& snapshot,
                                            const std::string& tokenLocale);

// The cells of the Activity strip: the given metrics, or, when there are none,
// four figures of the activity itself (lifetime and peak-day tokens, the two
// streaks), the peak day's date in `systemLocale` as the peak cell's tooltip.
std::vector<ActivityMetric> activityStrip(std::vector<ActivityMetric> metrics,
                                          const ActivitySnapshot& activity, const LocalCalendar& calendar,
                                          const std::string& tokenLocale, const std::string& systemLocale);

// The hint stands only while the icon is unreachable and not dismissed.
bool hiddenIconHintVisible(bool menuBarUnreachable, bool firstRunHintDismissed);

// An overview is drawn only from a snapshot read for the scope on screen;
// a snapshot of another filter or other providers counts as none.
bool snapshotMatchesScope(const std::optional<DashboardSnapshotScope>& snapshotScope, ProviderFilter filter,
                          const std::set<std::string>& enabledProviders);

// The empty state's title: "Loading dashboard…" while a refresh runs, else "No data yet".
std::string emptyStateTitle(bool isLoading);

} // namespace DashboardRules
} // namespace tb
