#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb {

class DatabasePool;

// Ordered, named schema migrations. Each pending migration runs once, in
// registration order, in its own transaction on the pool's writer, which
// also records its identifier. Foreign keys are off while a migration runs
// and checked over the whole file before its commit.
class MigrationRunner {
public:
    using Body = std::function<void(SQLite::Database&)>;

    struct Migration {
        std::string identifier;
        Body body;
    };

    // The bookkeeping table: one row per applied identifier.
    static constexpr const char* bookkeepingTable = "schema_migrations";

    // Throws std::logic_error when the identifier is already registered.
    void registerMigration(std::string identifier, Body body);

    const std::vector<Migration>& migrations() const { return migrations_; }

    // Applies every pending migration. The first failure rolls back that
    // migration alone and is rethrown; later ones are not attempted.
    void migrate(DatabasePool& pool) const;
    // Whether the file lacks any registered migration.
    bool hasPending(DatabasePool& pool) const;

    // Applies the pending ones among the first `count` registered, leaving
    // the file as an earlier version of the program left it.
    void migrate(DatabasePool& pool, std::size_t count) const;

    // The identifiers recorded in the file, in the order they were applied;
    // empty when the bookkeeping table does not exist.
    static std::vector<std::string> appliedIdentifiers(SQLite::Database& db);

private:
    std::vector<Migration> migrations_;
};

} // namespace tb
