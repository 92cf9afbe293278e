#pragma once

#include "core/analytics/ProviderFilter.h"

#include <set>
#include <string>

namespace tb {

// The provider filter and the enabled providers a dashboard snapshot was
// read for, published with the snapshot so that a view never shows one
// scope's figures under another's filter.
struct DashboardSnapshotScope {
    ProviderFilter filter = ProviderFilter::all;
    std::set<std::string> enabledProviders;

    bool operator==(const DashboardSnapshotScope&) const = default;
};

} // namespace tb
