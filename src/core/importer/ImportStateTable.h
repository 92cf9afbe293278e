#pragma once

#include "core/storage/FileIdentity.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb {

// The whole `import_state` table, which both import engines compare every
// listed file with at the start of a scan.
namespace ImportStateTable {

// What a scan compares a listed file with: an `import_state` row without its
// source path (the key) and its import time (which no plan reads).
struct StoredState {
    std::optional<std::string> sessionId;
    std::int64_t fileSize = 0;
    std::int64_t fileMtimeMs = 0;
    std::int64_t byteOffset = 0;
    std::optional<FileIdentity> identity;
    std::optional<std::string> dayZone;

    bool operator==(const StoredState&) const = default;
};

// Every row, keyed by its source path.
using Rows = std::unordered_map<std::string, StoredState>;

// Reads every row in one statement, by column position. A row that does not
// fit its record throws RecordDecodingError, as ImportStateRecord::fetch does.
Rows loadAll(SQLite::Database& db);

// The rows of the files under the folders (nested folders may overlap): all
// that a scan of those folders compares its files with.
Rows loadUnder(SQLite::Database& db, const std::vector<std::filesystem::path>& folders);

} // namespace ImportStateTable
} // namespace tb
