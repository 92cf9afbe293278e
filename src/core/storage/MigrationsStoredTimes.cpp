#include "core/storage/MigrationsStoredTimes.h"

#include "core/models/StoredTime.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <string>
#include <vector>

namespace tb::Migrations {

namespace {

enum class Unreadable { deleteRow, clear, keep };

// Brings one time column into the stored form. Table and column are this
// file's own constants.
void repairTimes(SQLite::Database& db, const std::string& table, const std::string& column,
                 Unreadable unreadable) {
    // Collected first: the rewrites move rows within the index being read.
    std::vector<std::string> texts;
    {
        SQLite::Statement distinct(db, "SELECT DISTINCT " + column + " FROM " + table + " WHERE " + column +
                                           " IS NOT NULL");
        while (distinct.executeStep()) {
            std::string text = distinct.getColumn(0).getString();
            if (!StoredTime::parse(text)) {
                texts.push_back(std::move(text));
            }
        }
    }
    const std::string where = " WHERE " + column + " = ?";
    SQLite::Statement rewrite(db, "UPDATE " + table + " SET " + column + " = ?" + where);
    SQLite::Statement remove(db, "DELETE FROM " + table + where);
    SQLite::Statement clear(db, "UPDATE " + table + " SET " + column + " = NULL" + where);
    for (const std::string& text : texts) {
        if (const auto time = StoredTime::read(text)) {
            rewrite.reset();
            rewrite.bind(1, StoredTime::format(*time));
            rewrite.bind(2, text);
            rewrite.exec();
        } else if (unreadable == Unreadable::deleteRow) {
            remove.reset();
            remove.bind(1, text);
            remove.exec();
        } else if (unreadable == Unreadable::clear) {
            clear.reset();
            clear.bind(1, text);
            clear.exec();
        }
    }
}

void v24(SQLite::Database& db) {
    // Deleting events through the slot triggers keeps the slot rows and the
    // provider totals equal to the events that remain.
    repairTimes(db, "usage_events", "timestamp", Unreadable::deleteRow);
    repairTimes(db, "sessions", "started_at", Unreadable::clear);
    repairTimes(db, "sessions", "updated_at", Unreadable::clear);
    repairTimes(db, "rate_limit_samples", "sample_timestamp", Unreadable::deleteRow);
    // Readers already pass over a sample whose reset they cannot read.
    repairTimes(db, "rate_limit_samples", "resets_at", Unreadable::keep);
    repairTimes(db, "rate_limit_samples", "window_start", Unreadable::clear);
}

} // namespace

void registerStoredTimes(MigrationRunner& runner) {
    runner.registerMigration("v24-stored-times-readable", v24);
}

} // namespace tb::Migrations
