#pragma once

#include "core/analytics/BillingBlocks.h"
#include "core/analytics/ReadModels.h"

namespace tb {

// What the popover shows beside the live quotas. Both providers' totals are
// always present (zero records without usage), whatever the dashboard's
// provider choice or the enabled providers.
struct MenuBarSnapshot {
    ProviderStats codex;
    ProviderStats claude;
    BillingBlocks::Snapshot anthropicBlocks;

    bool operator==(const MenuBarSnapshot&) const = default;
};

} // namespace tb
