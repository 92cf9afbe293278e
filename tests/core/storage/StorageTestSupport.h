#pragma once

#include "core/storage/DatabasePool.h"

#include <cstdint>
#include <filesystem>
#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string>
#include <vector>

namespace tb::test {

inline const std::vector<std::string> allMigrationIds = {
    "v1",
    "v2-litellm-pricing",
    "v3-multi-provider",
    "v4-model-inferred",
    "v5-incremental-imports",
    "v6-claude-cache-creation-duration",
    "v7-claude-shared-session-reread",
    "v8-claude-last-snapshot-reread",
    "v9-rate-limit-samples-retention-indexes",
    "v10-usage-events-timestamp-index",
    "v11-session-project-metadata",
    "v12-claude-cross-day-delta-reread",
    "v13-codex-billing-tier",
    "v14-codex-rollout-tier-preference",
    "v15-codex-pricing-policy-reprice",
    "v16-claude-message-owner-index",
    "v17-rate-limit-samples-source-session-index",
    "v18-usage-event-slots",
    "v19-usage-provider-totals",
    "v20-import-state-file-identity",
    "v21-value-backfill-owed",
    "v22-usage-event-slots-pausable-triggers",
    "v23-import-state-session-index",
    "v24-stored-times-readable",
    "v25-claude-message-copies",
    "v26-import-state-day-zone",
    "v27-codex-metadata-sources",
};

// One integer from a query that returns one.
inline std::int64_t scalar(SQLite::Database& db, const std::string& sql) {
    return db.execAndGet(sql).getInt64();
}

// The texts of a one-column query, NULL read as "NULL".
inline std::vector<std::string> column(SQLite::Database& db, const std::string& sql) {
    std::vector<std::string> values;
    SQLite::Statement query(db, sql);
    while (query.executeStep()) {
        values.push_back(query.getColumn(0).isNull() ? "NULL" : query.getColumn(0).getString());
    }
    return values;
}

// Closing this connection leaves its committed pages in the -wal file, the
// way a crashed or still-running program leaves a database behind.
inline void keepWalOnClose(SQLite::Database& db) {
    int applied = 0;
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &applied);
}

// A full disk, honestly: both writers may use no page beyond the ones the
// file has now, so the next write that needs one fails with SQLITE_FULL
// ("database or disk is full"). `pages` = 0 lifts the cap again.
inline void capDatabasePages(DatabasePool& pool, std::int64_t pages) {
    const auto cap = [pages](SQLite::Database& db) {
        const std::int64_t bound = pages > 0 ? pages : std::int64_t{0xfffffffe};
        db.exec("PRAGMA max_page_count = " + std::to_string(bound));
    };
    pool.write(cap);
    pool.writeUntriggered(cap);
}

inline std::int64_t pageCount(DatabasePool& pool) {
    return pool.read([](SQLite::Database& db) { return db.execAndGet("PRAGMA page_count").getInt64(); });
}

} // namespace tb::test
