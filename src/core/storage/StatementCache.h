#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace tb {

// Statements prepared once on one connection and run again for a whole run of
// writes (one scan): preparing a statement costs more than running it, and a
// scan runs the same few statements for every file. Not thread-safe: use it
// only inside the writes of one connection, and let it go before the
// connection closes.
class StatementCache {
public:
    // A statement on loan: reset, without bindings, and reset again when the
    // loan ends, so that no statement left half-stepped keeps a read open on
    // the connection after its transaction.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        ~Lease();

        SQLite::Statement& operator*() const { return *statement_; }
        SQLite::Statement* operator->() const { return statement_; }

    private:
        friend class StatementCache;
        Lease(SQLite::Statement& statement, bool& inUse);

        SQLite::Statement* statement_;
        bool* inUse_;
    };

    StatementCache();
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement of `sql` on `db`, prepared on first use. A statement is
    // lent to one holder at a time; a second loan while the first lasts is a
    // programming error (std::logic_error). Throws SQLite::Exception when the
    // statement does not prepare.
    Lease statement(SQLite::Database& db, std::string_view sql);

private:
    struct Entry {
        std::unique_ptr<SQLite::Statement> statement;
        bool inUse = false;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    const void* connection_ = nullptr;
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
};

// A statement prepared for its holder alone, or one on loan from a cache for
// as long as the holder lives: for a writer that runs one statement many
// times, with or without a cache.
class HeldStatement {
public:
    HeldStatement(SQLite::Database& db, const char* sql);
    HeldStatement(StatementCache& statements, SQLite::Database& db, const char* sql);
    ~HeldStatement();
    HeldStatement(const HeldStatement&) = delete;
    HeldStatement& operator=(const HeldStatement&) = delete;

    SQLite::Statement& operator*() { return owned_ ? *owned_ : **lease_; }

private:
    std::unique_ptr<SQLite::Statement> owned_;
    std::optional<StatementCache::Lease> lease_;
};

} // namespace tb
