/*
 * Saves and loads the import_state row kept for each source path: the file's size, mtime, byte
 * offset, session, day zone and an optional FileIdentity. insert and update each come in two
 * forms, one passing the SQL text to RecordWriting and one passing a statement obtained from a
 * StatementCache. Both forms bind the non-key columns through bindNonKey. save tries update first
 * and inserts only when update returns false. fetch rebuilds a record from a row.
 */
#include "core/storage/ImportStateRecord.h"

#include "core/storage/RecordRow.h"
#include "core/storage/StatementCache.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {

namespace {

// The key is the first placeholder here and the last one in updateSQL, so bindNonKey can fill the
// same ten non-key columns in both.
const char* const insertSQL = "INSERT INTO import_state (source_path, session_id, file_size, file_mtime_ms, "
                              "last_imported_at, byte_offset, file_device, file_inode, head_length, "
                              "head_hash, day_zone) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const char* const updateSQL = "UPDATE import_state SET session_id = ?, file_size = ?, file_mtime_ms = ?, "
                              "last_imported_at = ?, byte_offset = ?, file_device = ?, file_inode = ?, "
                              "head_length = ?, head_hash = ?, day_zone = ? WHERE source_path = ?";

// Binds the ten non-key values from index onward and returns the next free index. Starting at 2
// for insertSQL it fills 2 to 11 and returns 12; starting at 1 for updateSQL it returns 11, where
// source_path goes.
int bindNonKey(SQLite::Statement& statement, int index, const ImportStateRecord& record) {
    using RecordBinding::bind;
    bind(statement, index++, record.sessionId);
    bind(statement, index++, record.fileSize);
    bind(statement, index++, record.fileMtimeMs);
    bind(statement, index++, record.lastImportedAt);
    bind(statement, index++, record.byteOffset);
    // Without an identity, all four identity columns are bound as NULL; with one, each call reads
    // the single member named by the member pointer.
    const auto part = [&](std::int64_t FileIdentity::*member) -> std::optional<std::int64_t> {
        if (!record.identity) {
            return std::nullopt;
        }
        return (*record.identity).*member;
    };
    bind(statement, index++, part(&FileIdentity::device));
    bind(statement, index++, part(&FileIdentity::inode));
    bind(statement, index++, part(&FileIdentity::headLength));
    bind(statement, index++, part(&FileIdentity::headHash));
    bind(statement, index++, record.dayZone);
    return index;
}

} // namespace

void ImportStateRecord::insert(SQLite::Database& db) const {
    RecordWriting::insert(db, insertSQL, sourcePath, *this, bindNonKey);
}

bool ImportStateRecord::update(SQLite::Database& db) const {
    return RecordWriting::update(db, updateSQL, sourcePath, *this, bindNonKey);
}

// An existing row for the path is rewritten in place, and a row is inserted only when update
// reports that nothing was changed.
void ImportStateRecord::save(SQLite::Database& db) const {
    if (!update(db)) {
        insert(db);
    }
}

// These forms behave the same as the ones above, except that the statement is obtained from
// statements for db rather than built from the SQL text.
void ImportStateRecord::insert(StatementCache& statements, SQLite::Database& db) const {
    RecordWriting::insert(*statements.statement(db, insertSQL), sourcePath, *this, bindNonKey);
}

bool ImportStateRecord::update(StatementCache& statements, SQLite::Database& db) const {
    return RecordWriting::update(*statements.statement(db, updateSQL), sourcePath, *this, bindNonKey);
}

void ImportStateRecord::save(StatementCache& statements, SQLite::Database& db) const {
    if (!update(statements, db)) {
        insert(statements, db);
    }
}

ImportStateRecord ImportStateRecord::fetch(const SQLite::Statement& statement) {
    const RecordRow row(statement, "ImportStateRecord");
    ImportStateRecord record;
    record.sourcePath = row.text("source_path");
    record.sessionId = row.optionalText("session_id");
    record.fileSize = row.integer("file_size");
    record.fileMtimeMs = row.integer("file_mtime_ms");
    record.lastImportedAt = row.text("last_imported_at");
    record.byteOffset = row.integer("byte_offset");
    const auto device = row.optionalInteger("file_device");
    const auto inode = row.optionalInteger("file_inode");
    const auto headLength = row.optionalInteger("head_length");
    const auto headHash = row.optionalInteger("head_hash");
    // The identity is all or nothing: a NULL in any of the four columns leaves the record without
    // one, matching the way bindNonKey writes all four as NULL.
    if (device && inode && headLength && headHash) {
        record.identity = FileIdentity{*device, *inode, *headLength, *headHash};
    }
    record.dayZone = row.optionalText("day_zone");
    return record;
}

} // namespace tb
