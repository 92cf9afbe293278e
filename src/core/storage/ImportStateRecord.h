#pragma once

#include "core/storage/FileIdentity.h"

#include <cstdint>
#include <optional>
#include <string>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace tb {

class StatementCache;

// One row of `import_state`, mapped by column name.
struct ImportStateRecord {
    std::string sourcePath;
    std::optional<std::string> sessionId;
    std::int64_t fileSize = 0;
    std::int64_t fileMtimeMs = 0;
    std::string lastImportedAt;
    std::int64_t byteOffset = 0;
    // The file that was read, where the writer knows it.
    std::optional<FileIdentity> identity;
    // The time zone the file's usage was split into local days in, where
    // the split depends on one (a Claude log's messages that grew past
    // midnight).
    std::optional<std::string> dayZone;

    bool operator==(const ImportStateRecord&) const = default;

    // Plain INSERT of every column: a taken source_path fails.
    void insert(SQLite::Database& db) const;
    // Writes every other column of the row with this source_path; false when
    // there is no such row.
    bool update(SQLite::Database& db) const;
    // Update in place, else insert.
    void save(SQLite::Database& db) const;
    // The same three on statements prepared once for a run of writes.
    void insert(StatementCache& statements, SQLite::Database& db) const;
    bool update(StatementCache& statements, SQLite::Database& db) const;
    void save(StatementCache& statements, SQLite::Database& db) const;
    // The statement's current row; throws RecordDecodingError.
    static ImportStateRecord fetch(const SQLite::Statement& row);
};

} // namespace tb
