/*
 * Checks the retention pruning of rate-limit samples with a table of cases. Each case starts from
 * a new database and inserts its samples in order, so they get ids 1, 2 and so on. The text
 * "recent" is swapped for a time one day before SQLite's current time. The case then calls
 * RateLimitSampleRetention::prune with 7 inside the same write. Finally it compares the returned
 * count and the ids left in rate_limit_samples with what the case expects.
 */
#include "core/storage/RateLimitSampleRetention.h"

#include "core/storage/DatabaseManager.h"
#include "core/storage/RateLimitSampleRecord.h"
#include "core/storage/StorageTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tb {
namespace {

// One row to insert; kind, bucket and limitName are the fields the cases vary to put samples in
// the same window or in different ones.
struct Sample {
    const char* kind;
    const char* bucket;
    std::optional<std::string> limitName;
    // A fixed text long past, or "recent" for one day ago.
    const char* timestamp;
};

// One scenario: the samples to store, the ids expected to remain as text to match test::column,
// and the count prune must report.
struct RetentionCase {
    const char* name;
    std::vector<Sample> samples; // ids 1, 2, ... in this order
    std::vector<std::string> survivingIds;
    std::int64_t deleted;
};

// Compared by content through std::string at insertion, so any "recent" literal matches, not only
// this pointer.
const char* const recent = "recent";

// Ten live primary samples, all in the past and out of time order; the newest time, 00:00:09, is
// the second entry, so only id 2 remains and 9 are deleted.
std::vector<Sample> tenOldLiveSamples() {
    std::vector<Sample> samples;
    const char* const times[] = {"2000-01-01T00:00:05.000Z", "2000-01-01T00:00:09.000Z",
                                 "2000-01-01T00:00:01.000Z", "2000-01-01T00:00:02.000Z",
                                 "2000-01-01T00:00:03.000Z", "2000-01-01T00:00:04.000Z",
                                 "2000-01-01T00:00:06.000Z", "2000-01-01T00:00:07.000Z",
                                 "2000-01-01T00:00:08.000Z", "2000-01-01T00:00:00.000Z"};
    for (const char* time : times) {
        samples.push_back({"live", "primary", std::nullopt, time});
    }
    return samples;
}

const char* const old1 = "2000-01-01T00:00:01.000Z";
const char* const old2 = "2000-01-01T00:00:02.000Z";

// Built once on first use; the cases show a window as source kind, bucket and limit name, with a
// NULL and an empty limit name treated alike.
const std::vector<RetentionCase>& retentionCases() {
    static const std::vector<RetentionCase> cases = {
        {"of ten old samples of one window only the newest remains", tenOldLiveSamples(), {"2"}, 9},
        {"on equal times the larger id counts as newer",
         {{"live", "primary", std::nullopt, old1}, {"live", "primary", std::nullopt, old1}},
         {"2"},
         1},
        {"recent samples stay; an old one goes once a recent one is the newest",
         {{"live", "primary", std::nullopt, old1},
          {"live", "primary", std::nullopt, recent},
          {"claude_oauth", "primary", std::nullopt, recent}},
         {"2", "3"},
         1},
        {"jsonl samples stay and are not the newest of a live window",
         {{"live", "primary", std::nullopt, old1},
          {"live", "primary", std::nullopt, old2},
          {"jsonl", "primary", std::nullopt, "2000-01-01T00:00:00.000Z"},
          {"jsonl", "primary", std::nullopt, recent}},
         {"2", "3", "4"},
         1},
        {"live and claude_oauth samples of the same window name are separate windows",
         {{"live", "primary", "opus", old1},
          {"live", "primary", "opus", old2},
          {"claude_oauth", "primary", "opus", old1},
          {"claude_oauth", "primary", "opus", old2}},
         {"2", "4"},
         2},
        {"a NULL and an empty limit name are one window",
         {{"live", "secondary", std::nullopt, old1}, {"live", "secondary", "", old2}},
         {"2"},
         1},
        {"buckets and limit names make their own windows",
         {{"live", "primary", std::nullopt, old1},
          {"live", "secondary", std::nullopt, old1},
          {"live", "primary", "codex_other", old1}},
         {"1", "2", "3"},
         0},
    };
    return cases;
}

// Every case gets its own TempDir and DatabaseManager, so ids restart at 1 and no rows carry over
// between cases.
TEST(RateLimitSampleRetentionTest, PrunesOldSamplesButKeepsTheNewestOfEachWindow) {
    for (const auto& retention : retentionCases()) {
        SCOPED_TRACE(retention.name);
        test::TempDir dir;
        DatabaseManager manager(dir / "samples.sqlite");
        const auto deleted = manager.pool().write([&](SQLite::Database& db) {
            // SQLite builds the recent time in the same text format as the fixed times, so all
            // sample times compare alike inside the database.
            const std::string oneDayAgo =
                db.execAndGet("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 days')").getString();
            for (const auto& sample : retention.samples) {
                RateLimitSampleRecord record;
                record.sourceKind = sample.kind;
                record.bucket = sample.bucket;
                record.limitName = sample.limitName;
                record.sampleTimestamp =
                    std::string(sample.timestamp) == recent ? oneDayAgo : sample.timestamp;
                // All samples share one reset time, so it cannot sway which ones stay.
                record.resetsAt = "2000-01-08T00:00:00.000Z";
                record.insert(db);
            }
            // Pruning runs in the write that inserted the rows; its return value is the deleted
            // count checked below.
            return RateLimitSampleRetention::prune(db, 7);
        });
        EXPECT_EQ(deleted, retention.deleted);
        // Reads back after the write returns, listing the surviving ids in ascending order.
        manager.pool().read([&](SQLite::Database& db) {
            EXPECT_EQ(test::column(db, "SELECT id FROM rate_limit_samples ORDER BY id"),
                      retention.survivingIds);
        });
    }
}

} // namespace
} // namespace tb
