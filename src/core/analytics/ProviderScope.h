#pragma once

#include "core/analytics/ProviderFilter.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// The providers enabled in settings; absent means no restriction.
using EnabledProviders = std::optional<std::set<std::string>>;

// Which providers a dashboard or activity query may count: the user's
// provider choice narrowed to the enabled providers.
struct ProviderScope {
    ProviderFilter provider = ProviderFilter::all;
    EnabledProviders enabledProviders;

    static constexpr std::array<const char*, 2> knownProviders{"codex", "claude"};

    // Absent: no restriction. Otherwise the admitted providers, always Codex
    // before Claude; empty when none is admitted.
    std::optional<std::vector<std::string>> providerIDs() const;

    // The providers a per-provider list shows, zero sums included.
    std::vector<std::string> zeroFillProviders() const;

    // A condition on <table>.provider without a leading conjunction, or
    // absent when every row is admitted; "1 = 0" when none is.
    std::optional<std::string> predicate(std::string_view table) const;

    bool operator==(const ProviderScope&) const = default;
};

// " WHERE <predicate>" (or with the joiner given), or empty without one.
std::string joinedPredicate(const ProviderScope& scope, std::string_view table, std::string_view joiner);

} // namespace tb
