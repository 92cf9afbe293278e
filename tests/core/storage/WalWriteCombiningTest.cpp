/*
 * Tests WalWriteCombining through DatabasePool. The first test checks that the pool's writer runs
 * in WAL mode on the VFS named by vfsName. It then writes commits of varied size, plus large
 * transactions that are abandoned, and checks that pool readers and a plain read-only connection
 * see exactly the committed rows with integrity intact. The second test runs in a forked child
 * under a file-size limit. There a refused write must surface as a failed write, and the parent
 * checks that every commit before it survives.
 */
#include "core/storage/WalWriteCombining.h"

#include "core/storage/DatabasePool.h"
#include "core/storage/StorageTestSupport.h"
#include "support/TempDir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tb {
namespace {

using test::scalar;

std::string integrity(SQLite::Database& db) {
    return db.execAndGet("PRAGMA integrity_check").getString();
}

// Rows of about a page each, so that every transaction writes many frames.
void insertRows(SQLite::Database& db, int first, int count) {
    // The statement is prepared once; the reset before each bind lets it run again after its last
    // exec.
    SQLite::Statement insert(db, "INSERT INTO t (k, v) VALUES (?, randomblob(3000))");
    for (int i = first; i < first + count; ++i) {
        insert.reset();
        insert.bind(1, i);
        insert.exec();
    }
}

TEST(WalWriteCombiningTest, TheWriterUsesItAndOtherConnectionsSeeEveryCommit) {
    test::TempDir dir;
    DatabasePool pool(dir / "pool.sqlite");
    pool.write([](SQLite::Database& db) {
        EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
        sqlite3_vfs* vfs = nullptr;
        // SQLITE_FCNTL_VFS_POINTER gives the VFS through which the "main" database was opened.
        ASSERT_EQ(sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs), SQLITE_OK);
        // The expected name is derived from the default VFS, whatever that is on this platform.
        EXPECT_STREQ(vfs->zName, WalWriteCombining::vfsName(sqlite3_vfs_find(nullptr)));
        db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)");
        // A small cache makes large transactions spill frames before their
        // commit, and checkpoints restart the log many times.
        db.exec("PRAGMA cache_size = 20");
    });
    int rows = 0;
    for (int round = 0; round < 40; ++round) {
        // The count cycles through 1 to 60 rows: round 0 writes 1 row, round 1 writes 8, and round
        // 9 writes 1+63%60=4.
        const int count = 1 + (round * 7) % 60;
        pool.write([&](SQLite::Database& db) { insertRows(db, rows, count); });
        rows += count;
        // Rounds 0, 5, …, 35 each abandon 80 rows at keys from 100000, and the pool passes the
        // throw on.
        if (round % 5 == 0) {
            // A large transaction that fails after spilling leaves nothing.
            EXPECT_THROW(pool.write([&](SQLite::Database& db) {
                insertRows(db, 100000, 80);
                throw std::runtime_error("abandoned");
            }),
                         std::runtime_error);
        }
        // rows counts only committed inserts, so any abandoned row that got through would show up
        // here.
        EXPECT_EQ(pool.read([](SQLite::Database& db) { return scalar(db, "SELECT COUNT(*) FROM t"); }), rows);
    }
    pool.read([](SQLite::Database& db) { EXPECT_EQ(integrity(db), "ok"); });

    // Another process's view: a plain connection on the file as it is.
    SQLite::Database plain((dir / "pool.sqlite").string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(scalar(plain, "SELECT COUNT(*) FROM t"), rows);
    // No key from an abandoned transaction reached the file.
    EXPECT_EQ(scalar(plain, "SELECT COUNT(*) FROM t WHERE k >= 100000"), 0);
    EXPECT_EQ(integrity(plain), "ok");
}

// A write the file system refuses fails its commit, as without gathering,
// and the commits before it stay whole.
TEST(WalWriteCombiningTest, ARefusedWriteFailsTheCommitAndKeepsTheEarlierOnes) {
    test::TempDir dir;
    const auto file = dir / "pool.sqlite";
    // The child reports through the pipe how many rows it committed and whether a write failed.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Forking confines the file-size limit and the ignored signal to the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        int committed = 0;
        bool failed = false;
        try {
            DatabasePool pool(file);
            pool.write(
                [](SQLite::Database& db) { db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)"); });
            // The 2 MiB cap applies to each file the child writes, including the database and its
            // -wal.
            const rlimit limit{2 * 1024 * 1024, 2 * 1024 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // 1000 rounds of 10 rows of 3000 bytes come to about 30 MB, far past the cap, so the
            // loop should end by exception.
            for (int round = 0; round < 1000; ++round) {
                pool.write([&](SQLite::Database& db) { insertRows(db, committed, 10); });
                // This runs only once a write has returned, so it counts committed rows.
                committed += 10;
            }
        } catch (const std::exception&) {
            failed = true;
        }
        // The failure flag travels as an int so that the report is two plain ints.
        const int report[2] = {committed, failed ? 1 : 0};
        const bool written = ::write(pipeEnds[1], report, sizeof report) == sizeof report;
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    // -1 marks a report that never arrived.
    int report[2] = {-1, 0};
    ASSERT_EQ(::read(pipeEnds[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit status 0 means the child wrote its whole report.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(report[1], 1) << "the writes never reached the limit";
    EXPECT_GT(report[0], 0);

    // The parent has no size limit, so the file opens here whatever state the child left it in.
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    EXPECT_EQ(integrity(db), "ok");
    // Exactly the rows of the commits that returned are there; nothing of the refused one remains.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM t"), report[0]);
}

} // namespace
} // namespace tb
