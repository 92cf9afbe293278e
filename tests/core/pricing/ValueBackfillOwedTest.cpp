#include "core/pricing/PricingService.h"
#include "PricingTestDatabase.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using test::PricingTestDatabase;

bool owed(PricingTestDatabase& database) {
    return database.write([](SQLite::Database& db) { return PricingService::isBackfillOwed(db); });
}

// The fixture: events committed by one program run and never priced, as a
// stop between an import and its backfill leaves them.
TEST(ValueBackfillOwedTest, IsWrittenWithTheEventsAndSettledByTheBackfill) {
    PricingTestDatabase database;
    {
        database.write([](SQLite::Database& db) { PricingService::backfillAllValues(db); });
        EXPECT_FALSE(owed(database));
        const std::int64_t event = database.insertEvent({.modelId = "gpt-5", .inputTokens = 1'000'000});
        EXPECT_TRUE(owed(database));

        database.write([](SQLite::Database& db) { PricingService::backfillWrittenValues(db); });
        EXPECT_FALSE(owed(database)) << "the backfill's own writes owe nothing";
        EXPECT_GT(database.value(event), 0);

        // A rewritten event owes a backfill again, and so does a file
        // reopened before that backfill ran.
        database.exec("UPDATE usage_events SET input_tokens = 2000000, value_usd = 0.0");
        const auto file = database.dir / "tallybrook.sqlite";
        DatabaseManager reopened(file);
        EXPECT_TRUE(
            reopened.pool().read([](SQLite::Database& db) { return PricingService::isBackfillOwed(db); }));
        reopened.pool().write([](SQLite::Database& db) { PricingService::backfillWrittenValues(db); });
        EXPECT_FALSE(
            reopened.pool().read([](SQLite::Database& db) { return PricingService::isBackfillOwed(db); }));
        EXPECT_GT(database.value(event), 0);
    }
}

} // namespace
} // namespace tb
