/*
 * Checks the usage_event_slots and usage_provider_totals tables against sums taken again from
 * usage_events. readSlots reads any nine-column query into a map keyed by its first four columns.
 * expectSlotsInStep runs readSlots on each stored table and on a GROUP BY over the events, then
 * compares the results key by key. Callers run it inside their own write, so it sees changes that
 * are not yet committed.
 */
#pragma once

#include "core/models/StoredTime.h"
#include "core/storage/UsageEventSlots.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string>
#include <tuple>

namespace tb::test {

struct Sums {
    // In the fresh query, exact is 1 when a group's timestamp fails StoredTime::sqlGlobPattern and
    // 0 otherwise.
    std::int64_t exact = 0, events = 0, tokens = 0, inferred = 0;
    double value = 0;
};
using Slots = std::map<std::tuple<std::string, std::string, std::string, std::string>, Sums>;

// The query must return one row per key: a repeated key overwrites the earlier row's sums instead
// of adding to them.
inline Slots readSlots(SQLite::Database& db, const std::string& sql) {
    Slots slots;
    SQLite::Statement query(db, sql);
    while (query.executeStep()) {
        // operator[] creates a zeroed Sums for a new key before its fields are filled.
        Sums& sums = slots[{query.getColumn(0).getString(), query.getColumn(1).getString(),
                            query.getColumn(2).getString(), query.getColumn(3).getString()}];
        sums.exact = query.getColumn(4).getInt64();
        sums.events = query.getColumn(5).getInt64();
        sums.tokens = query.getColumn(6).getInt64();
        sums.value = query.getColumn(7).getDouble();
        sums.inferred = query.getColumn(8).getInt64();
    }
    return slots;
}

// The table against the same sums taken afresh from the events.
inline void expectSlotsInStep(SQLite::Database& db, const std::string& step) {
    // Every failure below is labelled with the caller's step name.
    SCOPED_TRACE(step);
    const Slots kept =
        readSlots(db, "SELECT slot, provider, model_id, session_id, exact, events, tokens, value, "
                      "inferred FROM usage_event_slots");
    // Grouping by the alias s puts each event in the slot that UsageEventSlots::slotSQL computes
    // from its own row.
    const Slots fresh =
        readSlots(db, "SELECT " + UsageEventSlots::slotSQL("usage_events") +
                          " AS s, provider, model_id, session_id, NOT (timestamp GLOB " +
                          StoredTime::sqlGlobPattern +
                          "), COUNT(*), SUM(total_tokens), SUM(value_usd), SUM(model_inferred != 0) "
                          "FROM usage_events GROUP BY s, provider, model_id, session_id");
    // Comparing sizes first catches a stored row with no fresh counterpart, since the loop walks
    // only the fresh keys.
    ASSERT_EQ(kept.size(), fresh.size());
    for (const auto& [key, expected] : fresh) {
        const auto found = kept.find(key);
        ASSERT_NE(found, kept.end()) << std::get<0>(key);
        const Sums& got = found->second;
        EXPECT_EQ(got.exact, expected.exact) << std::get<0>(key);
        EXPECT_EQ(got.events, expected.events) << std::get<0>(key);
        EXPECT_EQ(got.tokens, expected.tokens) << std::get<0>(key);
        EXPECT_EQ(got.inferred, expected.inferred) << std::get<0>(key);
        // Dollars are summed in another order: equal but for the last bits.
        EXPECT_NEAR(got.value, expected.value, 1e-9 * std::max(1.0, std::fabs(expected.value)))
            << std::get<0>(key);
    }
    // The per-provider totals against the events' sums, with a provider
    // that has no event left having no row.
    const Slots totals = readSlots(db, "SELECT provider, '', '', '', 0, events, tokens, value, 0 "
                                       "FROM usage_provider_totals");
    // The totals are padded with empty keys and zero flags so that they fit the same map and
    // reader.
    const Slots freshTotals = readSlots(db, "SELECT provider, '', '', '', 0, COUNT(*), SUM(total_tokens), "
                                            "SUM(value_usd), 0 FROM usage_events GROUP BY provider");
    ASSERT_EQ(totals.size(), freshTotals.size());
    for (const auto& [key, expected] : freshTotals) {
        const auto found = totals.find(key);
        ASSERT_NE(found, totals.end()) << std::get<0>(key);
        EXPECT_EQ(found->second.events, expected.events) << std::get<0>(key);
        EXPECT_EQ(found->second.tokens, expected.tokens) << std::get<0>(key);
        // The tolerance grows with the sum: 1e-9 for 0.3, and 2.5e-6 for 2500.
        EXPECT_NEAR(found->second.value, expected.value, 1e-9 * std::max(1.0, std::fabs(expected.value)))
            << std::get<0>(key);
    }
}

} // namespace tb::test
