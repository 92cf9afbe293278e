/*
 * Tests the storage record types against a real SQLite file: sessions, usage events, import state
 * and rate-limit samples. They cover round trips read back by column name, save updating in place
 * or inserting, fresh usage event ids, batched insertion through an Inserter matching row-by-row
 * insertion, and fetch refusing rows that do not fit. Each test owns a RecordsTest fixture with
 * its own temporary database. Rows are read back with fetchAll, which hands every row of a query
 * to the record's fetch.
 */
#include "core/storage/DatabaseManager.h"
#include "core/storage/ImportStateRecord.h"
#include "core/storage/RateLimitSampleRecord.h"
#include "core/storage/RecordRow.h"
#include "core/storage/RowInserter.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/StorageTestSupport.h"
#include "core/storage/UsageEventRecord.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tb {
namespace {

using test::scalar;

// Steps through every row the query yields and decodes each with Record::fetch, so the result
// order is the query's ORDER BY.
template <class Record> std::vector<Record> fetchAll(SQLite::Database& db, const std::string& sql) {
    std::vector<Record> records;
    SQLite::Statement query(db, sql);
    while (query.executeStep()) {
        records.push_back(Record::fetch(query));
    }
    return records;
}

// Fills every field in the record's own member order, which the SELECT * comparison shows can
// differ from the table's column order.
SessionRecord fullSession() {
    return {"child",
            "root",
            "parent",
            "Title",
            "Project",
            "/work/app",
            "/logs/child.jsonl",
            "2025-03-01T09:00:00Z",
            "2025-03-01T09:30:00Z",
            "Scout",
            "explorer",
            "gpt-5.5",
            "pro",
            true,
            "2025-03-01T09:30:00.250Z",
            "2025-03-01T09:30:01.000Z",
            "claude"};
}

// Sets only the required columns, with the root pointing at itself; every optional field stays at
// its default.
SessionRecord minimalSession(std::string id) {
    SessionRecord record;
    record.sessionId = id;
    record.rootSessionId = id;
    record.createdAt = record.importedAt = "2025-03-01T09:30:00.250Z";
    return record;
}

// The id is left empty so insert gets one from the database; session "child" must exist first,
// because usage events carry a foreign key to sessions.
UsageEventRecord fullEvent() {
    return {std::nullopt,
            "child",
            "2025-03-01T09:30:00Z",
            "gpt-5.5",
            1000,
            200,
            300,
            40,
            1540,
            0.125,
            7,
            5,
            2,
            "codex",
            true,
            "msg_1",
            "turn-9",
            "priority"};
}

// dir is declared before manager, so the folder exists when the database opens and is destroyed
// only after the manager.
class RecordsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    DatabaseManager manager{dir / "records.sqlite"};
};

TEST_F(RecordsTest, SessionsRoundTripByColumnNameWithAndWithoutOptionalFields) {
    manager.pool().write([](SQLite::Database& db) {
        fullSession().insert(db);
        minimalSession("lone").insert(db);
        // SELECT * gives the table's column order, which is not the record's.
        EXPECT_EQ(fetchAll<SessionRecord>(db, "SELECT * FROM sessions ORDER BY session_id"),
                  (std::vector<SessionRecord>{fullSession(), minimalSession("lone")}));
    });
}

TEST_F(RecordsTest, SavingASessionUpdatesEveryColumnInPlaceOrInserts) {
    manager.pool().write([](SQLite::Database& db) {
        minimalSession("child").insert(db);
        UsageEventRecord event = fullEvent();
        event.insert(db);
        // The rowid is taken before the save so the test can tell an in-place update from a delete
        // and reinsert, which would also drop the session's events through the cascade.
        const auto rowid = scalar(db, "SELECT rowid FROM sessions WHERE session_id = 'child'");

        fullSession().save(db);
        minimalSession("new").save(db);
        EXPECT_EQ(fetchAll<SessionRecord>(db, "SELECT * FROM sessions ORDER BY session_id"),
                  (std::vector<SessionRecord>{fullSession(), minimalSession("new")}));
        // Updated in place: same row, its events untouched.
        EXPECT_EQ(scalar(db, "SELECT rowid FROM sessions WHERE session_id = 'child'"), rowid);
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM usage_events"), 1);
        // Unlike save, insert fails on a session id that already exists.
        EXPECT_THROW(minimalSession("new").insert(db), SQLite::Exception);
    });
}

// The first event keeps id 1. The second gets 2, is deleted, and its reinsert gets 3, so a freed
// id is not handed out again.
TEST_F(RecordsTest, UsageEventsGetFreshIdsThatAreNeverReused) {
    manager.pool().write([](SQLite::Database& db) {
        minimalSession("child").insert(db);
        fullEvent().insert(db);
        UsageEventRecord second = fullEvent();
        // Clearing the optional fields makes the second event round-trip NULLs in those columns.
        second.providerMessageId.reset();
        second.codexTurnId.reset();
        second.codexServiceTierPreference.reset();
        second.insert(db);
        db.exec("DELETE FROM usage_events WHERE id = 2");
        second.insert(db);

        auto events = fetchAll<UsageEventRecord>(db, "SELECT * FROM usage_events ORDER BY id");
        ASSERT_EQ(events.size(), 2u);
        UsageEventRecord expectedFirst = fullEvent();
        expectedFirst.id = 1;
        UsageEventRecord expectedThird = second;
        expectedThird.id = 3;
        EXPECT_EQ(events[0], expectedFirst);
        EXPECT_EQ(events[1], expectedThird);

        // Saving a record that already has an id rewrites that row, so the read-back equals the
        // changed record.
        events[1].valueUsd = 2.5;
        events[1].save(db);
        EXPECT_EQ(fetchAll<UsageEventRecord>(db, "SELECT * FROM usage_events WHERE id = 3"),
                  std::vector<UsageEventRecord>{events[1]});
    });
}

// before and after share a path, so saving after replaces every other column. This includes
// clearing session_id and day_zone, leaving only after and other.
TEST_F(RecordsTest, SavingAnImportStateReplacesItsOtherColumnsOrInsertsANewPath) {
    const ImportStateRecord before{
        "/logs/a.jsonl",         "s1", 10, 20, "2025-03-01T09:30:00.250Z", 30, std::nullopt,
        "TZ=America/Los_Angeles"};
    const ImportStateRecord after{"/logs/a.jsonl", std::nullopt, -1, -1, "2025-03-02T09:30:00.250Z", 0,
                                  std::nullopt,    std::nullopt};
    const ImportStateRecord other{"/logs/b.jsonl", "s2",           1, 2, "2025-03-02T09:30:00.250Z", 3,
                                  std::nullopt,    "TZ=Asia/Tokyo"};
    manager.pool().write([&](SQLite::Database& db) {
        before.save(db);
        after.save(db);
        other.save(db);
        EXPECT_EQ(fetchAll<ImportStateRecord>(db, "SELECT * FROM import_state ORDER BY source_path"),
                  (std::vector<ImportStateRecord>{after, other}));
    });
}

// full fills every field and bare only the required ones; after the writes the ids are set to the
// 1 and 2 the database assigned.
TEST_F(RecordsTest, RateLimitSamplesRoundTripByColumnName) {
    RateLimitSampleRecord full{std::nullopt,
                               "jsonl",
                               "s1",
                               "secondary",
                               "2025-03-01T09:30:00Z",
                               "plus",
                               "codex_other",
                               "2025-02-22T09:30:00.000Z",
                               "2025-03-08T09:30:00.000Z",
                               42.5,
                               57.5};
    RateLimitSampleRecord bare;
    bare.sourceKind = "live";
    bare.bucket = "primary";
    bare.sampleTimestamp = "2025-03-01T09:30:00.250Z";
    bare.resetsAt = "2025-03-01T14:30:00.000Z";
    bare.usedPercent = 100;
    manager.pool().write([&](SQLite::Database& db) {
        full.insert(db);
        // save on a record with no id inserts it, like insert.
        bare.save(db);
        full.id = 1;
        bare.id = 2;
        EXPECT_EQ(fetchAll<RateLimitSampleRecord>(db, "SELECT * FROM rate_limit_samples ORDER BY id"),
                  (std::vector<RateLimitSampleRecord>{full, bare}));
    });
}

// Many rows per statement store what one insert after another stores, ids
// and order included, for runs shorter than, equal to and past a batch.
TEST_F(RecordsTest, InsertingManyRecordsAtOnceStoresWhatOneByOneStores) {
    // Includes zero, which must store nothing and still leave both runs equal.
    for (const std::size_t count : {0u, 1u, 15u, 16u, 33u}) {
        SCOPED_TRACE(count);
        std::vector<RateLimitSampleRecord> samples;
        std::vector<UsageEventRecord> events;
        for (std::size_t i = 0; i < count; ++i) {
            RateLimitSampleRecord sample;
            sample.sourceKind = "jsonl";
            sample.sourceSessionId = "child";
            // Alternating buckets and a plan type on every fifth row make the rows differ, so any
            // mixing of values between rows in a batch would show.
            sample.bucket = i % 2 == 0 ? "primary" : "secondary";
            // i runs up to 32, so the seconds run from 10 to 42 and always have two digits.
            sample.sampleTimestamp = "2025-03-01T09:30:" + std::to_string(10 + i) + ".000Z";
            sample.resetsAt = "2025-03-01T14:30:00.000Z";
            sample.usedPercent = static_cast<double>(i);
            if (i % 5 == 1) {
                sample.planType = "plus";
            }
            samples.push_back(sample);
            UsageEventRecord event = fullEvent();
            event.timestamp = sample.sampleTimestamp;
            event.totalTokens = static_cast<std::int64_t>(i);
            event.providerMessageId = "msg_" + std::to_string(i);
            events.push_back(event);
        }
        // Each run empties both tables and sqlite_sequence, so AUTOINCREMENT ids start at 1 again
        // and the two runs can be compared id for id.
        const auto stored = [&](bool atOnce) {
            return manager.pool().write([&](SQLite::Database& db) {
                db.exec("DELETE FROM rate_limit_samples");
                db.exec("DELETE FROM usage_events");
                db.exec("DELETE FROM sqlite_sequence");
                // save rather than insert, since the session is still there from the previous run.
                minimalSession("child").save(db);
                RateLimitSampleRecord::Inserter sampleInserter(db);
                UsageEventRecord::Inserter eventInserter(db);
                if (atOnce) {
                    sampleInserter.insertAll(samples);
                    eventInserter.insertAll(events);
                } else {
                    for (const auto& sample : samples) {
                        sampleInserter.insert(sample);
                    }
                    for (const auto& event : events) {
                        eventInserter.insert(event);
                    }
                }
                return std::pair(
                    fetchAll<RateLimitSampleRecord>(db, "SELECT * FROM rate_limit_samples ORDER BY id"),
                    fetchAll<UsageEventRecord>(db, "SELECT * FROM usage_events ORDER BY id"));
            });
        };
        const auto oneByOne = stored(false);
        const auto atOnce = stored(true);
        ASSERT_EQ(atOnce.first.size(), count);
        EXPECT_EQ(atOnce, oneByOne);
        if (count > 0) {
            // A last id equal to count shows the ids ran 1..count with no gaps.
            EXPECT_EQ(atOnce.first.back().id, static_cast<std::int64_t>(count));
            // The last event carries total tokens count - 1, the value given to the last input, so
            // input order was kept.
            EXPECT_EQ(atOnce.second.back().totalTokens, static_cast<std::int64_t>(count - 1));
        }
    }
    // The VALUES tuple is repeated the given number of times, joined with ", ": 3 turns one (?, ?)
    // into three.
    EXPECT_EQ(RecordWriting::manyRowsSQL("INSERT INTO t (a, b) VALUES (?, ?)", 3),
              "INSERT INTO t (a, b) VALUES (?, ?), (?, ?), (?, ?)");
}

// Rows a query or a file from elsewhere may hand to a record.
struct DecodingCase {
    const char* name;
    const char* row;
    std::optional<ImportStateRecord> expected; // nothing: a decoding error
};

// The limits that out-of-range real numbers are expected to clamp to.
constexpr std::int64_t maxInt64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minInt64 = std::numeric_limits<std::int64_t>::min();

// Each row is a FROM-less SELECT whose aliases stand in for column names. 1e300 clamps to the
// maximum, -1e300 to the minimum, and 12.9 reads as 12.
const DecodingCase decodingCases[] = {
    {"columns in any order, extra columns ignored",
     "SELECT 3 AS byte_offset, 'extra' AS other, 't' AS last_imported_at, 2 AS file_mtime_ms, 1 AS "
     "file_size, "
     "'s' AS session_id, '/p' AS source_path",
     ImportStateRecord{"/p", "s", 1, 2, "t", 3, std::nullopt, std::nullopt}},
    {"an optional column missing or NULL reads as absent",
     "SELECT '/p' AS source_path, 1 AS file_size, 2 AS file_mtime_ms, 't' AS last_imported_at, 3 AS "
     "byte_offset",
     ImportStateRecord{"/p", std::nullopt, 1, 2, "t", 3, std::nullopt, std::nullopt}},
    {"real numbers beyond the integer range are clamped",
     "SELECT '/p' AS source_path, 1e300 AS file_size, -1e300 AS file_mtime_ms, 't' AS last_imported_at, "
     "12.9 AS byte_offset",
     ImportStateRecord{"/p", std::nullopt, maxInt64, minInt64, "t", 12, std::nullopt, std::nullopt}},
    {"a required column missing",
     "SELECT '/p' AS source_path, 1 AS file_size, 2 AS file_mtime_ms, 3 AS byte_offset", std::nullopt},
    {"a required column NULL",
     "SELECT '/p' AS source_path, NULL AS file_size, 2 AS file_mtime_ms, 't' AS last_imported_at, 3 AS "
     "byte_offset",
     std::nullopt},
    {"text where a number belongs",
     "SELECT '/p' AS source_path, 'big' AS file_size, 2 AS file_mtime_ms, 't' AS last_imported_at, 3 AS "
     "byte_offset",
     std::nullopt},
};

// Runs in a read, since no case writes; every case is checked even after one fails.
TEST_F(RecordsTest, FetchReadsColumnsByNameAndRefusesRowsThatDoNotFit) {
    manager.pool().read([](SQLite::Database& db) {
        for (const auto& decoding : decodingCases) {
            SCOPED_TRACE(decoding.name);
            SQLite::Statement query(db, decoding.row);
            // A SELECT without FROM yields exactly one row, so one step reaches it.
            ASSERT_TRUE(query.executeStep());
            if (decoding.expected) {
                EXPECT_EQ(ImportStateRecord::fetch(query), *decoding.expected);
            } else {
                EXPECT_THROW(ImportStateRecord::fetch(query), RecordDecodingError);
            }
        }
    });
}

} // namespace
} // namespace tb
