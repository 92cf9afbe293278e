/*
 * Reads `import_state` rows into a map keyed by source path, either every row or only the rows
 * under given folders. Both loaders prepare the same column list through the SQLite C interface
 * and pass the statement to readRows. readRows steps it and decodes each row by column position
 * with the text and integer helpers. A required column that is NULL or of the wrong type throws
 * RecordDecodingError naming that column. The session id, the identity and the day zone stay empty
 * when their columns are NULL.
 */
#include "core/importer/ImportStateTable.h"

#include "core/env/SettingsDomain.h"
#include "core/storage/RecordRow.h"

#include <algorithm>
#include <memory>
#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb::ImportStateTable {

namespace {

// Column positions of the query below.
enum Column {
    // Each enumerator is both the column index in selectRows and the index into columnNames, so
    // all three orders must agree.
    sourcePath,
    sessionId,
    fileSize,
    fileMtimeMs,
    byteOffset,
    device,
    inode,
    headLength,
    headHash,
    dayZone
};

const char* const columnNames[] = {"source_path", "session_id", "file_size",   "file_mtime_ms", "byte_offset",
                                   "file_device", "file_inode", "head_length", "head_hash",     "day_zone"};

// Builds messages such as "ImportStateRecord: column file_size is missing or NULL".
[[noreturn]] void fail(Column column, const char* problem) {
    throw RecordDecodingError(std::string("ImportStateRecord: column ") + columnNames[column] + " " +
                              problem);
}

std::string text(sqlite3_stmt* row, Column column) {
    const int type = sqlite3_column_type(row, column);
    if (type == SQLITE_NULL) {
        fail(column, "is missing or NULL");
    }
    if (type != SQLITE_TEXT) {
        fail(column, "does not hold text");
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    // The length comes from sqlite3_column_bytes, so a NUL byte inside the text does not cut it
    // short.
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

std::int64_t integer(sqlite3_stmt* row, Column column) {
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(row, column);
    case SQLITE_FLOAT:
        // A file written elsewhere may hold any real number here.
        return clampToInt64(sqlite3_column_double(row, column));
    // NULL, text and blob values all throw; fail never returns, so no value is needed after the
    // switch.
    case SQLITE_NULL:
        fail(column, "is missing or NULL");
    default:
        fail(column, "does not hold a number");
    }
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// The returned handle finalises the statement when it goes out of scope, even when readRows throws
// partway through.
Statement prepare(sqlite3* handle, const std::string& sql) {
    sqlite3_stmt* prepared = nullptr;
    if (const int result = sqlite3_prepare_v2(handle, sql.c_str(), -1, &prepared, nullptr);
        result != SQLITE_OK) {
        throw SQLite::Exception(handle, result);
    }
    return Statement(prepared, sqlite3_finalize);
}

const char* const selectRows = "SELECT source_path, session_id, file_size, file_mtime_ms, byte_offset, "
                               "file_device, file_inode, head_length, head_hash, day_zone FROM import_state";

// Every row the statement, as bound, gives, added to `rows`.
void readRows(sqlite3* handle, sqlite3_stmt* row, Rows& rows) {
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(row)) == SQLITE_ROW) {
        StoredState state;
        // A NULL session id leaves the field empty, but a non-NULL value that is not text still
        // throws.
        if (sqlite3_column_type(row, sessionId) != SQLITE_NULL) {
            state.sessionId = text(row, sessionId);
        }
        state.fileSize = integer(row, fileSize);
        state.fileMtimeMs = integer(row, fileMtimeMs);
        state.byteOffset = integer(row, byteOffset);
        // Identity is kept only when all four columns are integers; a NULL or other type in any of
        // them leaves it empty without an error, unlike the required columns.
        if (sqlite3_column_type(row, device) == SQLITE_INTEGER &&
            sqlite3_column_type(row, inode) == SQLITE_INTEGER &&
            sqlite3_column_type(row, headLength) == SQLITE_INTEGER &&
            sqlite3_column_type(row, headHash) == SQLITE_INTEGER) {
            state.identity =
                FileIdentity{sqlite3_column_int64(row, device), sqlite3_column_int64(row, inode),
                             sqlite3_column_int64(row, headLength), sqlite3_column_int64(row, headHash)};
        }
        if (sqlite3_column_type(row, dayZone) != SQLITE_NULL) {
            state.dayZone = text(row, dayZone);
        }
        // emplace does not overwrite, so if loadUnder reads a path twice, the first copy is kept.
        rows.emplace(text(row, sourcePath), std::move(state));
    }
    // Any end other than SQLITE_DONE, such as a busy or error code, throws; the partly filled map
    // is dropped with the caller's frame.
    if (stepped != SQLITE_DONE) {
        throw SQLite::Exception(handle, stepped);
    }
}

} // namespace

Rows loadAll(SQLite::Database& db) {
    // The C interface directly: this runs at every scan over every row.
    sqlite3* handle = db.getHandle();
    const Statement statement = prepare(handle, selectRows);
    Rows rows;
    readRows(handle, statement.get(), rows);
    return rows;
}

Rows loadUnder(SQLite::Database& db, const std::vector<std::filesystem::path>& folders) {
    sqlite3* handle = db.getHandle();
    // A range of the key's index: the paths that begin with the folder and a
    // separator sort from that text up to the same text ending in the
    // character after the separator.
    const Statement statement =
        prepare(handle, std::string(selectRows) + " WHERE source_path >= ?1 AND source_path < ?2");
    Rows rows;
    std::vector<std::string> prefixes;
    for (const std::filesystem::path& folder : folders) {
        std::string prefix = folder.string();
        // The trailing slash keeps "/h/p" from matching "/h/pq/x.jsonl". An empty folder becomes
        // "/", which covers every absolute path.
        if (prefix.empty() || prefix.back() != '/') {
            prefix += '/';
        }
        // A folder inside another one is read with it.
        if (std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& other) {
                return std::string_view(prefix).starts_with(other);
            })) {
            continue;
        }
        std::string end = prefix;
        // For prefix "/h/p/", end becomes "/h/p0". In byte order, every path that begins with
        // "/h/p/" lies in ["/h/p/", "/h/p0").
        end.back() = static_cast<char>('/' + 1);
        // The statement must be reset before it is rebound, because the previous folder's step
        // left it at SQLITE_DONE.
        sqlite3_reset(statement.get());
        // SQLITE_STATIC requires prefix and end to outlive the step; prefix is moved away only
        // after readRows has finished with it.
        sqlite3_bind_text(statement.get(), 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement.get(), 2, end.data(), static_cast<int>(end.size()), SQLITE_STATIC);
        readRows(handle, statement.get(), rows);
        prefixes.push_back(std::move(prefix));
    }
    return rows;
}

} // namespace tb::ImportStateTable
