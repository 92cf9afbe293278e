#include "core/claude/ClaudeUsageSnapshot.h"

namespace tb {

ClaudeUsageSnapshot
ClaudeUsageSnapshot::preservingStaleFiveHour(const std::optional<ClaudeUsageSnapshot>& previous) const {
    if (fiveHour || staleFiveHour) {
        return *this;
    }
    if (!sevenDay && !sevenDayOpus && !sevenDaySonnet) {
        return *this;
    }
    if (!previous) {
        return *this;
    }
    const std::optional<Window>& candidate =
        previous->fiveHour ? previous->fiveHour : previous->staleFiveHour;
    if (!candidate || candidate->resetAt > capturedAt) {
        return *this;
    }
    ClaudeUsageSnapshot carried = *this;
    carried.staleFiveHour = candidate;
    return carried;
}

} // namespace tb
