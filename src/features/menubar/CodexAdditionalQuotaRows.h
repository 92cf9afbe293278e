#pragma once

#include "core/models/RateLimitSnapshot.h"

#include <string>
#include <vector>

namespace tb {

// One window of one additional Codex rate limit, as a popover row.
struct CodexAdditionalQuotaRow {
    std::string id;    // the limit name, "|", then "primary" or "secondary"
    std::string title; // the limit name, a space, then "5-hour" or "7-day" in the active language
    RateLimitSnapshot::Window window;

    bool operator==(const CodexAdditionalQuotaRow&) const = default;
};

struct CodexAdditionalQuotaRows {
    // A limit shows when either of its windows is above 0.5 % used; it then
    // shows every window it has, primary first, in list order.
    static std::vector<CodexAdditionalQuotaRow>
    visibleRows(const std::vector<RateLimitSnapshot::Additional>& limits);
};

} // namespace tb
