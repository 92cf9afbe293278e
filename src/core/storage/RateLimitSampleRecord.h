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

// One row of `rate_limit_samples`, mapped by column name.
struct RateLimitSampleRecord {
    std::optional<std::int64_t> id;
    std::string sourceKind;
    std::optional<std::string> sourceSessionId;
    std::string bucket;
    std::string sampleTimestamp;
    std::optional<std::string> planType;
    std::optional<std::string> limitName;
    std::optional<std::string> windowStart;
    std::string resetsAt;
    double usedPercent = 0;
    double remainingPercent = 0;

    bool operator==(const RateLimitSampleRecord&) const = default;

    // Plain INSERT of every column; without an id SQLite assigns the next one
    // (not copied back).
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
        void insert(const RateLimitSampleRecord& record);
        // The records in order, many rows per statement.
        void insertAll(const std::vector<RateLimitSampleRecord>& records);

    private:
        std::unique_ptr<RecordWriting::RowInserter<RateLimitSampleRecord>> rows_;
    };
    // The statement's current row; throws RecordDecodingError.
    static RateLimitSampleRecord fetch(const SQLite::Statement& row);
};

} // namespace tb
