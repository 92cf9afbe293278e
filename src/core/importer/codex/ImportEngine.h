#pragma once

#include "core/env/DistributionChannel.h"
#include "core/importer/codex/CodexSessionMetadataStore.h"
#include "core/importer/codex/RolloutParser.h"
#include "core/importer/codex/SessionScanner.h"
#include "core/importer/ImportEngineScanProgress.h"
#include "core/importer/ImportEngineScanReport.h"
#include "core/importer/ImportStateTable.h"
#include "core/importer/SecurityScopedResourceAccessing.h"
#include "core/storage/ImportStateRecord.h"
#include "core/storage/RateLimitSampleRecord.h"
#include "core/storage/UsageEventRecord.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb {

class DatabaseManager;
class StatementCache;

// Imports the Codex agent's rollout logs into the database, incrementally:
// only new and changed files are parsed, each written in a transaction of its
// own. One scan runs at a time; the caller serialises them.
class ImportEngine {
public:
    // What one file's write stored.
    struct PersistCounts {
        std::int64_t events = 0;
        std::int64_t samples = 0;
    };

    // What the engine asks of its surroundings; tests pass their own. An
    // empty function takes the running build's channel, the system clock and
    // the per-user temporary folder.
    struct Dependencies {
        std::function<DistributionChannel()> distribution;
        // Also called from the scan's parse threads (token counts without a
        // time), so it must be safe to call from several threads at once.
        std::function<std::chrono::system_clock::time_point()> clock;
        // Where a copy of a busy Codex state database is read from.
        std::function<std::filesystem::path()> temporaryDirectory;
    };

    // The Codex home from the running build's channel, the granted folder, the
    // process environment and the launch arguments.
    static std::optional<std::filesystem::path> defaultCodexHome();

    // Scans defaultCodexHome() with the platform's scoped access.
    explicit ImportEngine(DatabaseManager& database);
    ImportEngine(DatabaseManager& database, std::optional<std::filesystem::path> codexHome,
                 std::shared_ptr<const SecurityScopedResourceAccessing> securityScopedAccess = nullptr,
                 Dependencies dependencies = {});

    // The whole scan; per-file failures become texts of the report, a failure
    // of a whole-scan step is thrown. `progress` is called on this thread;
    // `cancelled` is asked before each file.
    ScanReport performScan(const ScanProgressCallback& progress = {}, const ScanCancellation& cancelled = {});

    const std::optional<std::filesystem::path>& codexHome() const { return codexHome_; }

private:
    // One rollout as the writer takes it: parsed, merged with the thread
    // metadata, and its event and sample rows built, all off the writer.
    struct PreparedRollout {
        ParsedSession parsed; // without its deltas and samples: they became the rows
        std::vector<UsageEventRecord> events;
        std::vector<RateLimitSampleRecord> samples;
    };

    using ImportStates = ImportStateTable::Rows;

    std::vector<SessionFile> changedFiles(const std::vector<SessionFile>& files, const ImportStates& states,
                                          const std::set<std::string>& pathsMissingMetadata,
                                          std::vector<std::string>& pathsToMark) const;
    static bool codexRolloutCanBackfillProjectMetadata(const SessionFile& file);
    void backfillCodexSessionMetadata(const CodexSessionMetadataStore::MetadataMap& metadata);
    void markCodexRolloutsWithoutBackfillableProjectMetadata(const std::vector<std::string>& paths);
    // Notes the agent's files (CodexSessionMetadataStore::sourcesSignature)
    // that the stored sessions have taken their titles and folders from.
    void recordBackfilledMetadataSources(const std::filesystem::path& home, const std::string& signature);
    std::optional<PreparedRollout>
    prepareRollout(const SessionFile& file, const CodexSessionMetadataStore::MetadataMap& metadata) const;
    PersistCounts persist(PreparedRollout& rollout, const SessionFile& file, StatementCache& statements);
    // Makes the rows of a session that other rollouts also hold the union of
    // them all; returns the vanished rollouts whose import state is to go.
    std::vector<std::string> mergeOtherRollouts(PreparedRollout& rollout, const SessionFile& file,
                                                SQLite::Database& db, StatementCache& statements) const;
    void reconcileSessionTree();
    std::string now() const;

    DatabaseManager& database_;
    std::optional<std::filesystem::path> codexHome_;
    std::shared_ptr<const SecurityScopedResourceAccessing> securityScopedAccess_;
    Dependencies dependencies_;
};

} // namespace tb
