/*
 * Turns a provider choice into its stored text and back, and into an SQL condition on a table's
 * provider column. The AND and WHERE forms share one builder that returns empty text for every
 * provider, so a caller can append its result as it is.
 */
#include "core/analytics/ProviderFilter.h"

namespace tb {

namespace {

std::string fragment(ProviderFilter filter, std::string_view joiner, std::string_view table) {
    if (filter == ProviderFilter::all) {
        return {};
    }
    std::string text(joiner);
    text += table;
    // Only codex or claude can reach this line, since all returned early; any filter other than
    // codex is written as claude.
    text += filter == ProviderFilter::codex ? ".provider = 'codex'" : ".provider = 'claude'";
    return text;
}

} // namespace

const char* rawValue(ProviderFilter filter) {
    switch (filter) {
    case ProviderFilter::codex:
        return "codex";
    case ProviderFilter::claude:
        return "claude";
    case ProviderFilter::all:
        break;
    }
    return "all";
}

std::optional<ProviderFilter> providerFilterFromRawValue(std::string_view text) {
    for (const ProviderFilter filter : allProviderFilters) {
        if (text == rawValue(filter)) {
            return filter;
        }
    }
    return std::nullopt;
}

std::string clause(ProviderFilter filter, std::string_view table) {
    return fragment(filter, " AND ", table);
}

std::string whereClause(ProviderFilter filter, std::string_view table) {
    return fragment(filter, " WHERE ", table);
}

} // namespace tb
