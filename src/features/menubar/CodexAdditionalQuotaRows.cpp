/*
 * Turns Codex's additional rate limits into popover rows, leaving out every limit that has no
 * window above half a percent used.
 */
#include "features/menubar/CodexAdditionalQuotaRows.h"

#include "features/menubar/MenuBarTexts.h"

namespace tb {
namespace {

// Strictly above 0.5: a window at exactly 0.5 % counts as unused, and an absent window never
// counts.
bool above(const std::optional<RateLimitSnapshot::Window>& window) {
    return window && window->usedPercent > 0.5;
}

} // namespace

std::vector<CodexAdditionalQuotaRow>
CodexAdditionalQuotaRows::visibleRows(const std::vector<RateLimitSnapshot::Additional>& limits) {
    std::vector<CodexAdditionalQuotaRow> rows;
    for (const auto& limit : limits) {
        if (!above(limit.primary) && !above(limit.secondary)) {
            continue;
        }
        if (limit.primary) {
            rows.push_back({limit.limitName + "|primary",
                            limit.limitName + " " + MenuBarTexts::fiveHour.get(), *limit.primary});
        }
        if (limit.secondary) {
            rows.push_back({limit.limitName + "|secondary",
                            limit.limitName + " " + MenuBarTexts::sevenDay.get(), *limit.secondary});
        }
    }
    return rows;
}

} // namespace tb
