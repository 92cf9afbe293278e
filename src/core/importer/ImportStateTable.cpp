#include "core/importer/ImportStateTable.h"

#include "core/env/SettingsDomain.h"
#include "core/storage/RecordRow.h"

#include <memory>
#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb::ImportStateTable {

namespace {

// Column positions of the query below.
enum Column { sourcePath, sessionId, fileSize, fileMtimeMs, byteOffset, device, inode, headLength, headHash };

const char* const columnNames[] = {"source_path", "session_id", "file_size",   "file_mtime_ms", "byte_offset",
                                   "file_device", "file_inode", "head_length", "head_hash"};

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
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

std::int64_t integer(sqlite3_stmt* row, Column column) {
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(row, column);
    case SQLITE_FLOAT:
        // A file written elsewhere may hold any real number here.
        return clampToInt64(sqlite3_column_double(row, column));
    case SQLITE_NULL:
        fail(column, "is missing or NULL");
    default:
        fail(column, "does not hold a number");
    }
}

} // namespace

Rows loadAll(SQLite::Database& db) {
    // The C interface directly: this runs at every scan over every row.
    sqlite3* handle = db.getHandle();
    sqlite3_stmt* row = nullptr;
    if (const int prepared = sqlite3_prepare_v2(handle,
                                                "SELECT source_path, session_id, file_size, file_mtime_ms, "
                                                "byte_offset, file_device, file_inode, head_length, "
                                                "head_hash FROM import_state",
                                                -1, &row, nullptr);
        prepared != SQLITE_OK) {
        throw SQLite::Exception(handle, prepared);
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(row, sqlite3_finalize);
    Rows rows;
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(row)) == SQLITE_ROW) {
        StoredState state;
        if (sqlite3_column_type(row, sessionId) != SQLITE_NULL) {
            state.sessionId = text(row, sessionId);
        }
        state.fileSize = integer(row, fileSize);
        state.fileMtimeMs = integer(row, fileMtimeMs);
        state.byteOffset = integer(row, byteOffset);
        if (sqlite3_column_type(row, device) == SQLITE_INTEGER &&
            sqlite3_column_type(row, inode) == SQLITE_INTEGER &&
            sqlite3_column_type(row, headLength) == SQLITE_INTEGER &&
            sqlite3_column_type(row, headHash) == SQLITE_INTEGER) {
            state.identity =
                FileIdentity{sqlite3_column_int64(row, device), sqlite3_column_int64(row, inode),
                             sqlite3_column_int64(row, headLength), sqlite3_column_int64(row, headHash)};
        }
        rows.emplace(text(row, sourcePath), std::move(state));
    }
    if (stepped != SQLITE_DONE) {
        throw SQLite::Exception(handle, stepped);
    }
    return rows;
}

} // namespace tb::ImportStateTable
