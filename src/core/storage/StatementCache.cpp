/*
 * Keeps prepared statements keyed by their SQL text for one connection. Each statement is lent out
 * through a Lease that marks its entry in use and resets the statement on return. HeldStatement
 * either owns a statement outright or holds such a lease for its whole lifetime.
 */
#include "core/storage/StatementCache.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <stdexcept>

namespace tb {

StatementCache::Lease::Lease(SQLite::Statement& statement, bool& inUse)
    : statement_(&statement), inUse_(&inUse) {
    *inUse_ = true;
}

// The moved-from lease is left with null pointers, so its destructor does nothing, and only one
// lease resets and frees the entry.
StatementCache::Lease::Lease(Lease&& other) noexcept : statement_(other.statement_), inUse_(other.inUse_) {
    other.statement_ = nullptr;
    other.inUse_ = nullptr;
}

StatementCache::Lease::~Lease() {
    if (statement_ != nullptr) {
        // The result code repeats the last step's error, already reported.
        statement_->tryReset();
        *inUse_ = false;
    }
}

StatementCache::StatementCache() = default;

StatementCache::~StatementCache() = default;

// The connection is compared by its raw handle. A different handle from last time drops every
// cached statement. Lookup by string_view needs no temporary string, because of the transparent
// hash and std::equal_to<>.
StatementCache::Lease StatementCache::statement(SQLite::Database& db, std::string_view sql) {
    if (connection_ != db.getHandle()) {
        // Statements belong to the connection that prepared them.
        for (const auto& [text, entry] : entries_) {
            // Clearing is refused during any loan, because it would destroy a statement that the
            // lease still points to.
            if (entry.inUse) {
                throw std::logic_error("a cached statement is still lent out while the connection changes");
            }
        }
        entries_.clear();
        connection_ = db.getHandle();
    }
    auto found = entries_.find(sql);
    if (found == entries_.end()) {
        Entry entry;
        entry.statement = std::make_unique<SQLite::Statement>(db, std::string(sql));
        found = entries_.emplace(std::string(sql), std::move(entry)).first;
    }
    Entry& entry = found->second;
    if (entry.inUse) {
        throw std::logic_error("a cached statement was asked for while it is still lent out");
    }
    // Bindings survive the reset done when the previous loan ended. Clearing them here means an
    // argument the new holder leaves unbound is NULL rather than a stale value.
    entry.statement->tryReset();
    entry.statement->clearBindings();
    return Lease(*entry.statement, entry.inUse);
}

HeldStatement::HeldStatement(SQLite::Database& db, const char* sql)
    : owned_(std::make_unique<SQLite::Statement>(db, sql)) {}

// The lease stays in lease_ until this HeldStatement is destroyed, so the same SQL cannot be
// leased from the cache in the meantime.
HeldStatement::HeldStatement(StatementCache& statements, SQLite::Database& db, const char* sql)
    : lease_(statements.statement(db, sql)) {}

HeldStatement::~HeldStatement() = default;

} // namespace tb
