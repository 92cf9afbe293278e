/*
 * Checks that the registered migrations record the rate-limit-samples index and that SQLite's
 * query planner uses that index for the per-session delete of JSONL samples.
 */
#include "core/storage/MigrationsCodexRolloutSamples.h"

#include "core/storage/DatabasePool.h"
#include "core/storage/Migrations.h"
#include "core/storage/StorageTestSupport.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(MigrationsCodexRolloutSamplesTest, IndexesTheRolloutSampleDelete) {
    test::TempDir dir;
    DatabasePool pool(dir / "tallybrook.sqlite");
    MigrationRunner runner;
    Migrations::registerIn(runner);
    runner.migrate(pool);
    pool.read([](SQLite::Database& db) {
        const auto applied = MigrationRunner::appliedIdentifiers(db);
        EXPECT_NE(std::find(applied.begin(), applied.end(), "v17-rate-limit-samples-source-session-index"),
                  applied.end());
        SQLite::Statement plan(db, "EXPLAIN QUERY PLAN DELETE FROM rate_limit_samples\n"
                                   "WHERE source_kind = 'jsonl' AND source_session_id = 'x'");
        ASSERT_TRUE(plan.executeStep());
        // Column 3 of EXPLAIN QUERY PLAN holds the plan's detail text, which names the index when
        // the planner searches with it.
        const std::string detail = plan.getColumn(3).getString();
        EXPECT_NE(detail.find("idx_rate_limit_samples_source_session"), std::string::npos) << detail;
    });
    // Nothing is checked after this second run; it passes as long as it raises nothing over the
    // already recorded identifier.
    runner.migrate(pool); // applied once only
}

} // namespace
} // namespace tb
