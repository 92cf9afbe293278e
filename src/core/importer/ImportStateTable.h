#pragma once

#include "core/storage/ImportStateRecord.h"

#include <string>
#include <unordered_map>

namespace SQLite {
class Database;
}

namespace tb {

// The whole `import_state` table, which both import engines compare every
// listed file with at the start of a scan.
namespace ImportStateTable {

// Every row, keyed by its source path.
using Rows = std::unordered_map<std::string, ImportStateRecord>;

// Reads every row in one statement, by column position. A row that does not
// fit its record throws RecordDecodingError, as ImportStateRecord::fetch does.
Rows loadAll(SQLite::Database& db);

} // namespace ImportStateTable
} // namespace tb
