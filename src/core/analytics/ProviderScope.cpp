/*
 * Works out which providers a query may count by narrowing the user's single choice to the enabled
 * set. It then renders that list either as the providers a list fills with zeros or as an SQL
 * condition. predicate and zeroFillProviders rebuild the list through providerIDs on each call.
 */
#include "core/analytics/ProviderScope.h"

namespace tb {

std::optional<std::vector<std::string>> ProviderScope::providerIDs() const {
    std::optional<std::vector<std::string>> own;
    if (provider != ProviderFilter::all) {
        own = std::vector<std::string>{rawValue(provider)};
    }
    if (!enabledProviders) {
        return own;
    }
    // With no own choice, the candidates are both known providers in their fixed order, which
    // keeps Codex before Claude. For example, all with enabled {"claude", "other"} gives
    // ["claude"].
    const std::vector<std::string> candidates =
        own ? *own : std::vector<std::string>(knownProviders.begin(), knownProviders.end());
    std::vector<std::string> admitted;
    for (const std::string& candidate : candidates) {
        // Only known providers can be admitted, whatever else the set holds.
        const bool known = candidate == knownProviders[0] || candidate == knownProviders[1];
        if (known && enabledProviders->count(candidate) > 0) {
            admitted.push_back(candidate);
        }
    }
    return admitted;
}

std::vector<std::string> ProviderScope::zeroFillProviders() const {
    if (auto ids = providerIDs()) {
        return *ids;
    }
    return {knownProviders.begin(), knownProviders.end()};
}

std::optional<std::string> ProviderScope::predicate(std::string_view table) const {
    const auto ids = providerIDs();
    if (!ids) {
        return std::nullopt;
    }
    // An empty admitted list must still filter. An always-false condition keeps every row out
    // instead of lifting the restriction.
    if (ids->empty()) {
        return std::string("1 = 0");
    }
    std::string text(table);
    if (ids->size() == 1) {
        text += ".provider = '";
        text += ids->front();
        text += "'";
        return text;
    }
    text += ".provider IN (";
    for (std::size_t i = 0; i < ids->size(); ++i) {
        text += i == 0 ? "'" : ", '";
        text += (*ids)[i];
        text += "'";
    }
    text += ")";
    return text;
}

std::string joinedPredicate(const ProviderScope& scope, std::string_view table, std::string_view joiner) {
    if (auto condition = scope.predicate(table)) {
        return std::string(joiner) + *condition;
    }
    return {};
}

} // namespace tb
