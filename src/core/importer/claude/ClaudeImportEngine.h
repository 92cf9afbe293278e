#pragma once

#include "core/env/DistributionChannel.h"
#include "core/env/ProcessEnvironment.h"
#include "core/importer/claude/ClaudeFile.h"
#include "core/importer/claude/ParsedClaudeSession.h"
#include "core/importer/ImportEngineScanProgress.h"
#include "core/importer/ImportEngineScanReport.h"
#include "core/importer/SecurityScopedResourceAccessing.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb {

class DatabaseManager;
class HistoryRootAuthorizationStore;
class StatementCache;

// Imports the Claude Code project logs under its roots into the database:
// sessions, one usage event per message (plus one per later local day it
// grew on), and one import-state row per log, so that a later scan reads only
// new logs and the appended part of grown ones. It prices nothing. Scans run
// one at a time.
class ClaudeImportEngine {
public:
    using ChannelSource = std::function<DistributionChannel()>;

    ClaudeImportEngine(DatabaseManager& database, std::vector<std::filesystem::path> claudeRoots,
                       std::shared_ptr<const SecurityScopedResourceAccessing> securityScopedAccess =
                           std::make_shared<FoundationSecurityScopedResourceAccessing>(),
                       ChannelSource channel = &DistributionChannel::current);

    // The store build's granted Claude folders (in QA mode too); otherwise
    // ".claude/projects" and ".config/claude/projects" in the (QA-aware) home.
    static std::vector<std::filesystem::path>
    defaultRoots(DistributionChannel distribution, const HistoryRootAuthorizationStore& authorizations,
                 const Environment& environment, const Arguments& arguments);

    // Reads every new or changed log. Fails only when the import states
    // cannot be read; a file that fails becomes a text in the report.
    // `cancelled` is asked before each file.
    ScanReport performScan(const ScanProgressCallback& progress = {}, const ScanCancellation& cancelled = {});

    // Every regular "*.jsonl" file under the existing roots, hidden entries skipped.
    std::vector<ClaudeFile> scanFiles() const;

    // Records a file whose read range held no session.
    void persistEmpty(const ClaudeFile& file, std::int64_t byteOffset);
    // Makes the next scan read the file, and its whole group, from the start.
    void invalidateImportState(const ClaudeFile& file, const std::string& groupId);
    // Writes the session, its usage events and the file's import state in one
    // transaction; returns the usage rows inserted or changed.
    std::int64_t persist(const ParsedClaudeSession& parsed, const ClaudeFile& file, std::int64_t byteOffset,
                         bool resetSession);

    // The stored events of one message in one session: its first-day row and
    // its day-delta rows.
    static std::vector<ClaudeUsageEvent>
    storedClaudeEvents(SQLite::Database& db, const std::string& sessionId, std::string_view baseMessageId);
    // A backslash before every backslash, "%" and "_".
    static std::string sqlLikePatternEscaping(std::string_view text);

    const std::vector<std::filesystem::path>& claudeRoots() const { return claudeRoots_; }

private:
    struct PersistResult {
        std::int64_t changes = 0;
    };
    // The writes of a scan, on statements prepared once for the whole scan.
    // `copiesOnly` writes only the log's messages that carry an id, into
    // whichever session owns each, and leaves the log's session row, its
    // id-less usage and its import state alone: a log read again because a
    // reset took rows it holds copies of.
    PersistResult persistTracked(const ParsedClaudeSession& parsed, const ClaudeFile& file,
                                 std::int64_t byteOffset, bool resetSession, StatementCache& statements,
                                 bool copiesOnly = false);
    void persistEmpty(const ClaudeFile& file, std::int64_t byteOffset, StatementCache& statements);
    void invalidateImportState(const ClaudeFile& file, const std::string& groupId,
                               StatementCache& statements);

    DatabaseManager& database_;
    std::vector<std::filesystem::path> claudeRoots_;
    std::shared_ptr<const SecurityScopedResourceAccessing> securityScopedAccess_;
    ChannelSource channel_;
    std::mutex scanMutex_;
};

} // namespace tb
