#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace tb {

class StatementCache;
namespace RecordWriting {
template <class Record> class RowInserter;
} // namespace RecordWriting

// One row of `usage_events`, mapped by column name.
struct UsageEventRecord {
    std::optional<std::int64_t> id;
    std::string sessionId;
    std::string timestamp;
    std::string modelId;
    std::int64_t inputTokens = 0;
    std::int64_t cachedInputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t reasoningOutputTokens = 0;
    std::int64_t totalTokens = 0;
    double valueUsd = 0;
    std::int64_t cacheCreationTokens = 0;
    std::int64_t cacheCreation5mTokens = 0;
    std::int64_t cacheCreation1hTokens = 0;
    std::string provider = "codex";
    bool modelInferred = false;
    std::optional<std::string> providerMessageId;
    std::optional<std::string> codexTurnId;
    std::optional<std::string> codexServiceTierPreference;

    bool operator==(const UsageEventRecord&) const = default;

    // Plain INSERT of every column; without an id SQLite assigns the next one
    // (not copied back). A taken id or message id fails.
    void insert(SQLite::Database& db) const;
    // Writes every other column of the row with this id; false when the
    // record has no id or no row has it.
    bool update(SQLite::Database& db) const;
    // Update in place, else insert; a record without an id is inserted.
    void save(SQLite::Database& db) const;

    // The INSERT prepared once for many records written in one transaction:
    // preparing a statement costs more than writing one row.
    class Inserter {
    public:
        explicit Inserter(SQLite::Database& db);
        // Borrows the cache's INSERT for as long as the inserter lives.
        Inserter(StatementCache& statements, SQLite::Database& db);
        ~Inserter();
        Inserter(const Inserter&) = delete;
        Inserter& operator=(const Inserter&) = delete;
        void insert(const UsageEventRecord& record);
        // The records in order, many rows per statement.
        void insertAll(const std::vector<UsageEventRecord>& records);

    private:
        std::unique_ptr<RecordWriting::RowInserter<UsageEventRecord>> rows_;
    };
    // The statement's current row; throws RecordDecodingError.
    static UsageEventRecord fetch(const SQLite::Statement& row);
};

} // namespace tb
