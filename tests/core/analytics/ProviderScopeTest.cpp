/*
 * Tests ProviderScope, which combines a ProviderFilter with the optional set of enabled providers.
 * From them it builds a SQL predicate on a given table alias and the list of providers to
 * zero-fill. It also tests the plain ProviderFilter helpers that build clause fragments and map
 * filters to and from raw strings.
 */
#include "core/analytics/ProviderScope.h"

#include "core/analytics/ProviderFilter.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

// predicate is nullopt when no restriction applies; zeroFill lists, in order, the providers a
// report should show even with no rows.
struct ScopeCase {
    ProviderFilter filter;
    EnabledProviders enabled;
    std::optional<std::string> predicate;
    std::vector<std::string> zeroFill;
};

TEST(ProviderScopeTest, PredicateAndZeroFillForEveryForm) {
    using Set = std::set<std::string>;
    // A nullopt set means every provider is enabled. An empty set, or one that enables nothing the
    // filter allows, gives "1 = 0", which matches nothing and zero-fills nothing.
    const std::vector<ScopeCase> cases = {
        {ProviderFilter::all, std::nullopt, std::nullopt, {"codex", "claude"}},
        {ProviderFilter::all, Set{}, "1 = 0", {}},
        // Codex comes first whatever the set's order.
        {ProviderFilter::all,
         Set{"claude", "codex"},
         "ue.provider IN ('codex', 'claude')",
         {"codex", "claude"}},
        {ProviderFilter::all, Set{"claude"}, "ue.provider = 'claude'", {"claude"}},
        {ProviderFilter::codex, std::nullopt, "ue.provider = 'codex'", {"codex"}},
        {ProviderFilter::codex, Set{"codex", "claude"}, "ue.provider = 'codex'", {"codex"}},
        {ProviderFilter::codex, Set{"claude"}, "1 = 0", {}},
        {ProviderFilter::claude, std::nullopt, "ue.provider = 'claude'", {"claude"}},
        // Unknown providers are ignored: like an empty set.
        {ProviderFilter::all, Set{"gemini", "x'; DROP TABLE sessions; --"}, "1 = 0", {}},
        {ProviderFilter::all, Set{"gemini", "codex"}, "ue.provider = 'codex'", {"codex"}},
    };
    for (const ScopeCase& c : cases) {
        const ProviderScope scope{c.filter, c.enabled};
        SCOPED_TRACE(std::string(rawValue(c.filter)) + " / " + c.predicate.value_or("none"));
        // The predicate is written for the alias it is given, here ue.
        EXPECT_EQ(scope.predicate("ue"), c.predicate);
        EXPECT_EQ(scope.zeroFillProviders(), c.zeroFill);
    }
}

TEST(ProviderScopeTest, JoinsThePredicateOnlyWhenThereIsOne) {
    // With no predicate, joinedPredicate returns an empty string, so no dangling WHERE or AND is
    // added.
    EXPECT_EQ(joinedPredicate({ProviderFilter::all, std::nullopt}, "usage_events", " WHERE "), "");
    EXPECT_EQ(joinedPredicate({ProviderFilter::claude, std::nullopt}, "sessions", " AND "),
              " AND sessions.provider = 'claude'");
}

TEST(ProviderFilterTest, FragmentsAndRawValues) {
    // The all filter adds no fragment whatever the table name.
    EXPECT_EQ(clause(ProviderFilter::all, "anything"), "");
    EXPECT_EQ(whereClause(ProviderFilter::all, "anything"), "");
    EXPECT_EQ(clause(ProviderFilter::codex, "ue"), " AND ue.provider = 'codex'");
    EXPECT_EQ(whereClause(ProviderFilter::claude, "usage_events"), " WHERE usage_events.provider = 'claude'");
    // Every filter's raw value must map back to the same filter.
    for (const ProviderFilter filter : allProviderFilters) {
        EXPECT_EQ(providerFilterFromRawValue(rawValue(filter)), filter);
    }
    // Raw values are case-sensitive, so "Codex" is not a filter.
    EXPECT_EQ(providerFilterFromRawValue("Codex"), std::nullopt);
}

} // namespace
} // namespace tb
