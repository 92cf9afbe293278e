#pragma once

#include <optional>
#include <string>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace tb {

class StatementCache;

// One row of `sessions`, mapped by column name.
struct SessionRecord {
    std::string sessionId;
    std::string rootSessionId;
    std::optional<std::string> parentSessionId;
    std::optional<std::string> title;
    std::optional<std::string> projectName;
    std::optional<std::string> cwd;
    std::optional<std::string> sourcePath;
    std::optional<std::string> startedAt;
    std::optional<std::string> updatedAt;
    std::optional<std::string> agentNickname;
    std::optional<std::string> agentRole;
    std::optional<std::string> lastModelId;
    std::optional<std::string> latestPlanType;
    bool containsSubagents = false;
    std::string createdAt;
    std::string importedAt;
    std::string provider = "codex";

    bool operator==(const SessionRecord&) const = default;

    // Plain INSERT of every column: a taken session_id fails.
    void insert(SQLite::Database& db) const;
    // Writes every other column of the row with this session_id; false when
    // there is no such row.
    bool update(SQLite::Database& db) const;
    // Update in place, else insert.
    void save(SQLite::Database& db) const;
    // The same three on statements prepared once for a run of writes.
    void insert(StatementCache& statements, SQLite::Database& db) const;
    bool update(StatementCache& statements, SQLite::Database& db) const;
    void save(StatementCache& statements, SQLite::Database& db) const;
    // The statement's current row; throws RecordDecodingError.
    static SessionRecord fetch(const SQLite::Statement& row);
};

} // namespace tb
