/*
 * Applies registered schema migrations to a database file through the pool's writer connection.
 * registerMigration appends to an ordered list and rejects repeated identifiers. migrate creates
 * the bookkeeping table, reads the recorded identifiers once, and passes each unrecorded
 * migration, in list order, to applyOne. applyOne runs the body and its record in one immediate
 * transaction, with foreign keys switched off and checked before commit. hasPending compares the
 * same recorded set with the whole list over a read connection.
 */
#include "core/storage/MigrationRunner.h"

#include "core/storage/DatabasePool.h"

#include <algorithm>
#include <set>
#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <stdexcept>

namespace tb {

namespace {

// IF NOT EXISTS lets every migrate call run this; the table name must stay equal to
// bookkeepingTable, which appliedIdentifiers checks for.
const char* const createBookkeepingSQL =
    "CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)";
const char* const recordSQL = "INSERT INTO schema_migrations (identifier) VALUES (?)";

// Throws when the file holds a row whose foreign key points nowhere.
void checkForeignKeys(SQLite::Database& db) {
    SQLite::Statement check(db, "PRAGMA foreign_key_check");
    if (check.executeStep()) {
        const std::string table = check.getColumn(0).getString();
        throw SQLite::Exception("foreign key violation in table " + table, SQLITE_CONSTRAINT_FOREIGNKEY);
    }
}

// The identifier is inserted inside the same transaction as the body, so a rolled-back migration
// leaves no record and is tried again by the next migrate.
void applyOne(SQLite::Database& db, const MigrationRunner::Migration& migration) {
    // Has no effect inside a transaction, so it is switched before BEGIN.
    db.exec("PRAGMA foreign_keys = OFF");
    try {
        // IMMEDIATE takes the write lock at BEGIN, so a busy file fails here, before any of the
        // body has run.
        db.exec("BEGIN IMMEDIATE");
        try {
            migration.body(db);
            SQLite::Statement record(db, recordSQL);
            record.bind(1, migration.identifier);
            record.exec();
            checkForeignKeys(db);
            db.exec("COMMIT");
        } catch (...) {
            // A failed statement or COMMIT may already have ended the transaction; ROLLBACK is
            // sent only while one is still open, and tryExec returns an error code instead of
            // throwing, so the body's exception is the one rethrown.
            if (sqlite3_get_autocommit(db.getHandle()) == 0) {
                db.tryExec("ROLLBACK");
            }
            throw;
        }
    } catch (...) {
        db.tryExec("PRAGMA foreign_keys = ON");
        throw;
    }
    db.exec("PRAGMA foreign_keys = ON");
}

} // namespace

// A linear scan over the list; identifiers are compared exactly, so "v1" and "V1" are different
// migrations.
void MigrationRunner::registerMigration(std::string identifier, Body body) {
    const bool known = std::any_of(migrations_.begin(), migrations_.end(), [&](const Migration& migration) {
        return migration.identifier == identifier;
    });
    if (known) {
        throw std::logic_error("migration registered twice: " + identifier);
    }
    migrations_.push_back({std::move(identifier), std::move(body)});
}

void MigrationRunner::migrate(DatabasePool& pool) const {
    migrate(pool, migrations_.size());
}

// count is clamped to the list size; a count of 0 only creates the bookkeeping table. applyOne
// issues its own BEGIN, which SQLite rejects inside an open transaction.
void MigrationRunner::migrate(DatabasePool& pool, std::size_t count) const {
    pool.writeWithoutTransaction([&](SQLite::Database& db) {
        db.exec(createBookkeepingSQL);
        const auto recorded = appliedIdentifiers(db);
        const std::set<std::string> applied(recorded.begin(), recorded.end());
        const std::size_t end = std::min(count, migrations_.size());
        for (std::size_t index = 0; index < end; ++index) {
            const Migration& migration = migrations_[index];
            // Matching is by identifier, not by position: with "v1" and "v3" recorded and v1 to v4
            // registered, v2 and then v4 run, and a recorded identifier that is no longer
            // registered is ignored.
            if (applied.count(migration.identifier) == 0) {
                applyOne(db, migration);
            }
        }
    });
}

// With no bookkeeping table every registered migration counts as pending; with nothing registered
// the result is false.
bool MigrationRunner::hasPending(DatabasePool& pool) const {
    const auto recorded = pool.read([](SQLite::Database& db) { return appliedIdentifiers(db); });
    const std::set<std::string> applied(recorded.begin(), recorded.end());
    return std::any_of(migrations_.begin(), migrations_.end(),
                       [&](const Migration& migration) { return applied.count(migration.identifier) == 0; });
}

std::vector<std::string> MigrationRunner::appliedIdentifiers(SQLite::Database& db) {
    std::vector<std::string> identifiers;
    // Lets hasPending run against a fresh file, before migrate has created the table.
    if (!db.tableExists(bookkeepingTable)) {
        return identifiers;
    }
    SQLite::Statement query(db, "SELECT identifier FROM schema_migrations ORDER BY rowid");
    while (query.executeStep()) {
        identifiers.push_back(query.getColumn(0).getString());
    }
    return identifiers;
}

} // namespace tb
