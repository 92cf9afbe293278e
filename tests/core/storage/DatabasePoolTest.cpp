#include "core/storage/DatabasePool.h"

#include "core/storage/StorageTestSupport.h"
#include "support/TempDir.h"

#include <future>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tb {
namespace {

using test::scalar;

struct ConnectionSetting {
    const char* pragma;
    std::string expected;
};

const ConnectionSetting connectionSettings[] = {
    {"PRAGMA journal_mode", "wal"},
    {"PRAGMA foreign_keys", "1"},
    {"PRAGMA synchronous", "1"}, // NORMAL
    {"PRAGMA busy_timeout", "10000"},
};

void expectConnectionSettings(SQLite::Database& db, const char* connection) {
    for (const auto& setting : connectionSettings) {
        SCOPED_TRACE(std::string(connection) + ": " + setting.pragma);
        EXPECT_EQ(db.execAndGet(setting.pragma).getString(), setting.expected);
    }
}

// Each way into the pool is visited once: write, writeWithoutTransaction, writeUntriggered
// (labelled the second writer) and a first read.
TEST(DatabasePoolTest, EveryConnectionIncludingALaterReaderHasTheFourSettings) {
    test::TempDir dir;
    DatabasePool pool(dir / "pool.sqlite");
    pool.write([](SQLite::Database& db) { db.exec("CREATE TABLE t (v INTEGER)"); });
    pool.write([](SQLite::Database& db) { expectConnectionSettings(db, "writer"); });
    pool.writeWithoutTransaction(
        [](SQLite::Database& db) { expectConnectionSettings(db, "writer, no transaction"); });
    pool.writeUntriggered([](SQLite::Database& db) { expectConnectionSettings(db, "second writer"); });
    pool.read([](SQLite::Database& db) { expectConnectionSettings(db, "reader"); });

    // Two reads at once need a second reader, opened now.
    std::promise<void> firstReading;
    // secondDone keeps the first read open until the main thread's read has finished, so the two
    // reads overlap and cannot share one reader.
    std::promise<void> secondDone;
    std::thread first([&] {
        pool.read([&](SQLite::Database&) {
            firstReading.set_value();
            secondDone.get_future().wait();
        });
    });
    // Only once the first reader is inside its callback does the second read start, so it needs
    // another connection.
    firstReading.get_future().wait();
    pool.read([](SQLite::Database& db) { expectConnectionSettings(db, "second reader"); });
    secondDone.set_value();
    first.join();
}

TEST(DatabasePoolTest, AFileThatCannotTakeTheWalJournalDoesNotOpen) {
    // An in-memory database cannot switch to WAL, so the pool's constructor is expected to throw
    // instead of returning a pool with a different journal mode.
    EXPECT_THROW(DatabasePool(":memory:"), SQLite::Exception);
}

TEST(DatabasePoolTest, AWriteCommitsOnReturnAndRollsBackWhenItThrows) {
    test::TempDir dir;
    DatabasePool pool(dir / "pool.sqlite");
    // write returns the callback's value; this count is taken inside the same transaction, before
    // its commit.
    const auto count = pool.write([](SQLite::Database& db) {
        db.exec("CREATE TABLE t (v INTEGER)");
        db.exec("INSERT INTO t VALUES (1)");
        return scalar(db, "SELECT count(*) FROM t");
    });
    EXPECT_EQ(count, 1);

    // The exception leaves write as the same std::runtime_error, and the insert of 2 made before
    // it is rolled back.
    EXPECT_THROW(pool.write([](SQLite::Database& db) {
        db.exec("INSERT INTO t VALUES (2)");
        throw std::runtime_error("half done");
    }),
                 std::runtime_error);
    EXPECT_EQ(pool.read([](SQLite::Database& db) { return scalar(db, "SELECT count(*) FROM t"); }), 1);

    // The writer is usable again after the rollback.
    pool.write([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (3)"); });
    // 1 + 3 = 4 shows that row 2 is gone and row 3 is committed.
    EXPECT_EQ(pool.read([](SQLite::Database& db) { return scalar(db, "SELECT sum(v) FROM t"); }), 4);
}

TEST(DatabasePoolTest, AnUntriggeredWriteFiresNoTriggerOfTheFileAndCommitsLikeAWrite) {
    test::TempDir dir;
    DatabasePool pool(dir / "pool.sqlite");
    // The insert trigger copies each inserted v into fired; this insert of 1 runs on the ordinary
    // writer, so fired gets 1.
    pool.write([](SQLite::Database& db) {
        db.exec("CREATE TABLE t (v INTEGER)");
        db.exec("CREATE TABLE fired (v INTEGER)");
        db.exec(
            "CREATE TRIGGER t_after_insert AFTER INSERT ON t BEGIN INSERT INTO fired VALUES (NEW.v); END");
        db.exec("INSERT INTO t VALUES (1)");
    });
    // Through the untriggered writer the insert of 2 adds nothing to fired.
    pool.writeUntriggered([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (2)"); });
    // A trigger made after the second writer opened does not fire there either.
    pool.write([](SQLite::Database& db) {
        db.exec(
            "CREATE TRIGGER t_after_delete AFTER DELETE ON t BEGIN INSERT INTO fired VALUES (-OLD.v); END");
    });
    // If the delete trigger fired here, fired would gain -1.
    pool.writeUntriggered([](SQLite::Database& db) { db.exec("DELETE FROM t WHERE v = 1"); });
    // The insert of 4 is rolled back along with the exception, just as in an ordinary write.
    EXPECT_THROW(pool.writeUntriggered([](SQLite::Database& db) {
        db.exec("INSERT INTO t VALUES (4)");
        throw std::runtime_error("half done");
    }),
                 std::runtime_error);
    // The ordinary writer still fires the insert trigger, so fired gains 3.
    pool.write([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (3)"); });
    pool.read([](SQLite::Database& db) {
        // t holds 2 and 3, because 1 was deleted and 4 was rolled back; fired holds only the 1 and
        // 3 from ordinary writes.
        EXPECT_EQ(db.execAndGet("SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY v)").getString(),
                  "2,3");
        EXPECT_EQ(db.execAndGet("SELECT group_concat(v) FROM fired").getString(), "1,3");
    });
    // Nesting an ordinary write inside an untriggered one is refused with std::logic_error, as two
    // nested writes are.
    EXPECT_THROW(pool.writeUntriggered([&](SQLite::Database&) { pool.write([](SQLite::Database&) {}); }),
                 std::logic_error);
}

TEST(DatabasePoolTest, AWriteInsideAWriteOnTheSameThreadIsRefused) {
    test::TempDir dir;
    DatabasePool pool(dir / "pool.sqlite");
    // The inner write is refused on the same thread rather than waiting for the writer that the
    // outer call already holds.
    EXPECT_THROW(pool.write([&](SQLite::Database&) { pool.write([](SQLite::Database&) {}); }),
                 std::logic_error);
    // After the refusal the writer is free again and accepts a normal write.
    pool.write([](SQLite::Database& db) { db.exec("CREATE TABLE t (v INTEGER)"); });
}

TEST(DatabasePoolTest, AReadDuringAnUncommittedWriteSeesThePreviousState) {
    test::TempDir dir;
    DatabasePool pool(dir / "pool.sqlite");
    pool.write([](SQLite::Database& db) {
        db.exec("CREATE TABLE t (v INTEGER)");
        db.exec("INSERT INTO t VALUES (1)");
    });

    std::promise<void> inserted;
    std::promise<void> readDone;
    std::thread writer([&] {
        // The writer thread keeps its transaction open, with row 2 uncommitted, until the main
        // thread's read is done.
        pool.write([&](SQLite::Database& db) {
            db.exec("INSERT INTO t VALUES (2)");
            inserted.set_value();
            readDone.get_future().wait();
        });
    });
    inserted.get_future().wait();
    // The read returns while the write is still open and counts only committed rows, so it sees 1.
    const auto seenDuringWrite =
        pool.read([](SQLite::Database& db) { return scalar(db, "SELECT count(*) FROM t"); });
    readDone.set_value();
    writer.join();

    EXPECT_EQ(seenDuringWrite, 1);
    EXPECT_EQ(pool.read([](SQLite::Database& db) { return scalar(db, "SELECT count(*) FROM t"); }), 2);
}

TEST(DatabasePoolTest, OneReadKeepsItsSnapshotWhileAWriteCommits) {
    test::TempDir dir;
    DatabasePool pool(dir / "pool.sqlite");
    pool.write([](SQLite::Database& db) {
        db.exec("CREATE TABLE t (v INTEGER)");
        db.exec("INSERT INTO t VALUES (1)");
    });

    std::promise<void> firstLook;
    std::promise<void> committed;
    std::pair<std::int64_t, std::int64_t> looks;
    std::thread reader([&] {
        // Both counts are taken inside one read callback, with a commit made in between.
        looks = pool.read([&](SQLite::Database& db) {
            const auto before = scalar(db, "SELECT count(*) FROM t");
            firstLook.set_value();
            committed.get_future().wait();
            return std::make_pair(before, scalar(db, "SELECT count(*) FROM t"));
        });
    });
    firstLook.get_future().wait();
    pool.write([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (2)"); });
    committed.set_value();
    reader.join();

    EXPECT_EQ(looks.first, 1);
    // The second count is still 1 because the read keeps the snapshot it began with.
    EXPECT_EQ(looks.second, 1);
}

// The bytes of page cache a connection holds.
int cacheUsed(SQLite::Database& db) {
    int current = 0;
    int highest = 0;
    // The last argument 0 leaves the high-water mark unreset; only the current value is used.
    sqlite3_db_status(db.getHandle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
    return current;
}

TEST(DatabasePoolTest, IdleConnectionsGiveTheirPageCacheBackAndABusyOneKeepsIt) {
    test::TempDir dir;
    DatabasePool pool(dir / "pool.sqlite");
    // A full scan pulls the pages of t into the connection's cache, and the callback then returns
    // that cache's size.
    const auto fill = [](SQLite::Database& db) {
        db.exec("SELECT count(*), sum(length(v)) FROM t");
        return cacheUsed(db);
    };
    pool.write([](SQLite::Database& db) {
        db.exec("CREATE TABLE t (v TEXT)");
        // printf pads each number to 500 digits, so 2000 rows carry about 2000 × 500 = 1,000,000
        // bytes, enough for a scan to leave more than 500,000 bytes cached.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                "INSERT INTO t SELECT printf('%.500d', i) FROM n");
    });
    // writeWithoutTransaction reaches the writer connection without opening a transaction, so its
    // cache can be filled and measured.
    const int writerFull = pool.writeWithoutTransaction(fill);
    const int readerFull = pool.read(fill);
    ASSERT_GT(writerFull, 500'000);
    ASSERT_GT(readerFull, 500'000);

    pool.releaseIdleMemory();
    // Under a tenth of the filled size shows the cache of each idle connection was released.
    EXPECT_LT(pool.writeWithoutTransaction(cacheUsed), writerFull / 10);
    EXPECT_LT(pool.read(cacheUsed), readerFull / 10);

    // A reader in use and the writer inside a write are left alone, and the
    // release does not wait for them.
    std::promise<void> reading;
    std::promise<void> released;
    std::thread reader([&] {
        pool.read([&](SQLite::Database& db) {
            fill(db);
            reading.set_value();
            released.get_future().wait();
            EXPECT_GT(cacheUsed(db), 500'000);
        });
    });
    reading.get_future().wait();
    pool.writeWithoutTransaction([&](SQLite::Database& db) {
        fill(db);
        // The release runs on its own thread and is joined while this writer is busy; if it waited
        // for the writer, the join would never return.
        std::thread([&] { pool.releaseIdleMemory(); }).join();
        EXPECT_GT(cacheUsed(db), 500'000);
    });
    // Only after the release has returned does the busy reader check that its cache was kept.
    released.set_value();
    reader.join();
}

} // namespace
} // namespace tb
