#include "core/storage/WalCheckpointer.h"

#include "core/storage/DatabasePool.h"
#include "core/storage/StorageTestSupport.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <thread>

namespace tb {
namespace {

using test::scalar;

constexpr int pageSize = 4096;
constexpr int pagesPerWrite = 256; // a megabyte of rows

void writeMegabyte(SQLite::Database& db, int round) {
    SQLite::Statement insert(db, "INSERT INTO t (k, v) VALUES (?, randomblob(4000))");
    for (int i = 0; i < pagesPerWrite; ++i) {
        insert.reset();
        insert.bind(1, round * pagesPerWrite + i);
        insert.exec();
    }
}

std::uintmax_t logSize(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file.string() + "-wal", error);
    return error ? 0 : size;
}

// A commit that takes the log past its bound leaves the copy to the thread;
// the log's content reaches the file while the writer goes on.
TEST(WalCheckpointerTest, ALongLogIsCheckpointedOnTheThreadWithoutTheWriter) {
    test::TempDir dir;
    const auto file = dir / "db.sqlite";
    SQLite::Database writer(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    DatabasePool::prepareConnection(writer);
    writer.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)");
    {
        WalCheckpointer checkpointer(file);
        checkpointer.attachTo(writer.getHandle());
        // Up to the commit that takes the log past the bound (the log has
        // not started over yet, so its size counts its frames).
        int rounds = 0;
        while (logSize(file) <
               static_cast<std::uintmax_t>(WalCheckpointer::backgroundPages) * (pageSize + 24)) {
            writer.exec("BEGIN IMMEDIATE");
            writeMegabyte(writer, rounds++);
            writer.exec("COMMIT");
        }
        ASSERT_TRUE(checkpointer.waitForBackgroundCheckpoints(1, std::chrono::minutes(2)));
        // The thread copied the log: what the writer checkpoints now is
        // already in the file, so the next write starts the log over.
        writer.exec("BEGIN IMMEDIATE");
        writeMegabyte(writer, rounds);
        writer.exec("COMMIT");
        SQLite::Statement log(writer, "PRAGMA wal_checkpoint(PASSIVE)");
        ASSERT_TRUE(log.executeStep());
        EXPECT_LT(log.getColumn(1).getInt(), 2 * pagesPerWrite) << "frames in the log";
        log.reset();
        EXPECT_EQ(scalar(writer, "SELECT COUNT(*) FROM t"), (rounds + 1) * pagesPerWrite);
        sqlite3_wal_hook(writer.getHandle(), nullptr, nullptr);
    }
    EXPECT_EQ(writer.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

// Through the pool, however far the thread falls behind: every commit is
// kept and the log never grows past the writer's own bound and one write.
TEST(WalCheckpointerTest, ThePoolKeepsEveryCommitAndTheLogBounded) {
    test::TempDir dir;
    const auto file = dir / "pool.sqlite";
    const int rounds = WalCheckpointer::writerPages / pagesPerWrite + 8;
    {
        DatabasePool pool(file);
        pool.write([](SQLite::Database& db) { db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)"); });
        const auto bound =
            static_cast<std::uintmax_t>(WalCheckpointer::writerPages + 2 * pagesPerWrite) * (pageSize + 24);
        for (int round = 0; round < rounds; ++round) {
            pool.write([&](SQLite::Database& db) { writeMegabyte(db, round); });
            ASSERT_LE(logSize(file), bound) << round;
        }
        EXPECT_EQ(pool.read([](SQLite::Database& db) { return scalar(db, "SELECT COUNT(*) FROM t"); }),
                  rounds * pagesPerWrite);
    }
    // Closed: the log is gone and the file alone holds every row.
    EXPECT_EQ(logSize(file), 0u);
    SQLite::Database reopened(file, SQLite::OPEN_READONLY);
    EXPECT_EQ(scalar(reopened, "SELECT COUNT(*) FROM t"), rounds * pagesPerWrite);
    EXPECT_EQ(reopened.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

// An import past the bound wakes the thread's checkpoint; the log cut at
// the end of the import, while that checkpoint still copies the log into the
// file, must still leave the log empty.
TEST(WalCheckpointerTest, TheLogIsCutToNothingWhileTheThreadStillCheckpoints) {
    test::TempDir dir;
    const auto file = dir / "pool.sqlite";
    const auto fileSize = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        return error ? 0 : size;
    };
    DatabasePool pool(file);
    pool.write([](SQLite::Database& db) { db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)"); });
    const auto before = fileSize();
    int round = 0;
    while (logSize(file) < static_cast<std::uintmax_t>(WalCheckpointer::backgroundPages) * (pageSize + 24)) {
        pool.write([&](SQLite::Database& db) { writeMegabyte(db, round++); });
    }
    // Only the thread writes into the file now: once it grows, the thread is
    // copying the log.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (fileSize() == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_GT(fileSize(), before);
    ASSERT_TRUE(pool.truncateLog());
    EXPECT_EQ(logSize(file), 0u);
    SQLite::Database reader(file, SQLite::OPEN_READONLY);
    EXPECT_EQ(scalar(reader, "SELECT COUNT(*) FROM t"), round * pagesPerWrite);
}

// A reader still inside an older snapshot keeps the log from being cut: the
// cut gives up, says so, and a later one succeeds.
TEST(WalCheckpointerTest, ACutThatAReaderHoldsOffReportsFailureAndALaterOneSucceeds) {
    test::TempDir dir;
    const auto file = dir / "pool.sqlite";
    DatabasePool pool(file);
    pool.write([](SQLite::Database& db) {
        db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)");
        // Not the ten seconds a reader is waited for in use.
        db.exec("PRAGMA busy_timeout = 50");
    });
    auto reader = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READONLY);
    reader->exec("BEGIN");
    EXPECT_EQ(scalar(*reader, "SELECT COUNT(*) FROM t"), 0);
    pool.write([](SQLite::Database& db) { writeMegabyte(db, 0); });

    EXPECT_FALSE(pool.truncateLog());
    EXPECT_GT(logSize(file), 0u);
    reader->exec("COMMIT");
    reader.reset();
    EXPECT_TRUE(pool.truncateLog());
    EXPECT_EQ(logSize(file), 0u);
}

} // namespace
} // namespace tb
