/*
 * Tests StatementCache against a DatabasePool on a temporary file. Each test borrows prepared
 * statements with statement(db, sql) inside pool write transactions. The tests check four things:
 * a later loan of the same SQL hands back the same statement object; a loan starts with no
 * bindings and no failed step; a half-stepped query is reset when its loan ends; and one SQL text
 * is lent to one holder at a time.
 */
#include "core/storage/StatementCache.h"

#include "core/storage/DatabasePool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <stdexcept>

namespace tb {
namespace {

class StatementCacheTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir_ exists before pool_ opens a file in it. They
    // are destroyed in reverse, so statements_ goes before pool_ closes the connections its
    // statements were prepared on.
    StatementCacheTest() : pool_(dir_.path() / "cache.sqlite") {
        pool_.write([](SQLite::Database& db) {
            // NOT NULL makes an insert with its parameter left unbound fail, which the first test
            // relies on.
            db.exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)");
        });
    }

    test::TempDir dir_;
    DatabasePool pool_;
    StatementCache statements_;
};

TEST_F(StatementCacheTest, OneStatementServesManyWritesAndComesBackClean) {
    const char* insert = "INSERT INTO items (name) VALUES (?)";
    const SQLite::Statement* first = nullptr;
    for (const char* name : {"a", "b"}) {
        pool_.write([&](SQLite::Database& db) {
            auto statement = statements_.statement(db, insert);
            if (first == nullptr) {
                // The first loan's address is kept so that every later write can be checked
                // against it.
                first = &*statement;
            }
            // The same object across separate write transactions means the statement was prepared
            // once and kept.
            EXPECT_EQ(&*statement, first);
            statement->bind(1, name);
            statement->exec();
        });
    }
    // A loan starts without the last one's bindings: NULL fails the insert.
    EXPECT_THROW(pool_.write([&](SQLite::Database& db) { statements_.statement(db, insert)->exec(); }),
                 SQLite::Exception);
    // The failed step does not follow the statement into the next loan.
    pool_.write([&](SQLite::Database& db) {
        auto statement = statements_.statement(db, insert);
        statement->bind(1, "c");
        EXPECT_EQ(statement->exec(), 1);
    });
    EXPECT_EQ(
        pool_.read([](SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM items").getInt(); }),
        3);
}

TEST_F(StatementCacheTest, AHalfReadQueryIsResetWhenItsLoanEnds) {
    pool_.write([&](SQLite::Database& db) { db.exec("INSERT INTO items (name) VALUES ('a'), ('b')"); });
    sqlite3* writer = nullptr;
    const auto busyStatements = [&] {
        int busy = 0;
        // sqlite3_next_stmt walks every statement prepared on the writer connection, and
        // sqlite3_stmt_busy counts those stepped but not yet reset.
        for (sqlite3_stmt* s = sqlite3_next_stmt(writer, nullptr); s != nullptr;
             s = sqlite3_next_stmt(writer, s)) {
            busy += sqlite3_stmt_busy(s) != 0 ? 1 : 0;
        }
        return busy;
    };
    pool_.write([&](SQLite::Database& db) {
        writer = db.getHandle();
        auto query = statements_.statement(db, "SELECT name FROM items ORDER BY id");
        // One step over two rows leaves the query partway through its result, so it is still busy
        // here.
        ASSERT_TRUE(query->executeStep());
        EXPECT_EQ(busyStatements(), 1);
    });
    // Nothing of the read outlives its transaction on the writer.
    EXPECT_EQ(busyStatements(), 0);
}

TEST_F(StatementCacheTest, AStatementIsLentToOneHolderAtATime) {
    pool_.write([&](SQLite::Database& db) {
        const auto held = statements_.statement(db, "SELECT 1");
        // While `held` lives, the same SQL is refused with logic_error, though other SQL may still
        // be borrowed. The loan ends with the lambda, so the next write can borrow "SELECT 1"
        // again.
        EXPECT_THROW(statements_.statement(db, "SELECT 1"), std::logic_error);
        EXPECT_NO_THROW(statements_.statement(db, "SELECT 2"));
    });
    pool_.write([&](SQLite::Database& db) { EXPECT_NO_THROW(statements_.statement(db, "SELECT 1")); });
}

} // namespace
} // namespace tb
