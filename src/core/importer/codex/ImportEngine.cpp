#include "core/importer/codex/ImportEngine.h"

#include "core/env/ProcessEnvironment.h"
#include "core/importer/BrokenLinesLog.h"
#include "core/importer/codex/CodexText.h"
#include "core/importer/HistoryRootAuthorizationStore.h"
#include "core/importer/ImportTimings.h"
#include "core/importer/LineReader.h"
#include "core/importer/LogFile.h"
#include "core/importer/ParseAhead.h"
#include "core/log/DeveloperLog.h"
#include "core/log/SystemLog.h"
#include "core/models/ISO8601.h"
#include "core/pricing/CataloguePrices.h"
#include "core/pricing/PricingService.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/RateLimitSampleRecord.h"
#include "core/storage/RecordRow.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/StatementCache.h"
#include "core/storage/UsageEventRecord.h"
#include "core/storage/UsageEventSlots.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <iterator>
#include <map>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace tb {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t loggedErrorLimit = 5;
constexpr int maximumTreeHops = 64;

// Calls the access record's stop handler exactly once, on every way out.
class AccessScope {
public:
    explicit AccessScope(SecurityScopedResourceAccess access) : access_(std::move(access)) {}
    ~AccessScope() {
        if (access_.stopHandler) {
            access_.stopHandler();
        }
    }
    AccessScope(const AccessScope&) = delete;
    AccessScope& operator=(const AccessScope&) = delete;
    bool didStart() const { return access_.didStart; }

private:
    SecurityScopedResourceAccess access_;
};

std::optional<std::string> optionalColumn(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getString();
}

// The start of a sample's window, or nothing when it cannot be known.
std::optional<std::string> windowStart(const RateLimitSampleDraft& draft) {
    if (!draft.windowDuration || !(*draft.windowDuration > 0) || !std::isfinite(*draft.windowDuration) ||
        *draft.windowDuration > 1e12) {
        return std::nullopt;
    }
    auto resetsAt = ISO8601::fractional.parse(draft.resetsAt);
    if (!resetsAt) {
        resetsAt = ISO8601::plain.parse(draft.resetsAt);
    }
    if (!resetsAt) {
        return std::nullopt;
    }
    // Microseconds hold the longest window allowed above; nanoseconds would not.
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::duration<double>(*draft.windowDuration));
    return ISO8601::fractional.format(*resetsAt - length);
}

// The usage-event rows of a session's increments.
std::vector<UsageEventRecord> eventRows(const std::string& sessionId, std::vector<UsageDelta>& deltas) {
    std::vector<UsageEventRecord> events;
    events.reserve(deltas.size());
    for (auto& delta : deltas) {
        UsageEventRecord& event = events.emplace_back();
        event.sessionId = sessionId;
        event.timestamp = std::move(delta.timestamp);
        event.modelId = std::move(delta.modelId);
        event.inputTokens = delta.inputTokens;
        event.cachedInputTokens = delta.cachedInputTokens;
        event.outputTokens = delta.outputTokens;
        event.reasoningOutputTokens = delta.reasoningOutputTokens;
        event.totalTokens = delta.totalTokens;
        event.provider = "codex";
        event.modelInferred = delta.modelInferred;
        event.codexTurnId = std::move(delta.turnId);
        if (delta.serviceTierPreference) {
            event.codexServiceTierPreference = rawValue(*delta.serviceTierPreference);
        }
    }
    return events;
}

// The "jsonl" sample rows of a session's embedded rate limits.
std::vector<RateLimitSampleRecord> sampleRows(const std::string& sessionId,
                                              std::vector<RateLimitSampleDraft>& drafts) {
    std::vector<RateLimitSampleRecord> samples;
    samples.reserve(drafts.size());
    for (auto& draft : drafts) {
        RateLimitSampleRecord& sample = samples.emplace_back();
        sample.sourceKind = "jsonl";
        sample.sourceSessionId = sessionId;
        sample.windowStart = windowStart(draft);
        sample.bucket = std::move(draft.bucket);
        sample.sampleTimestamp = std::move(draft.sampleTimestamp);
        sample.planType = std::move(draft.planType);
        sample.limitName = std::move(draft.limitName);
        sample.resetsAt = std::move(draft.resetsAt);
        sample.usedPercent = draft.usedPercent;
        sample.remainingPercent = draft.remainingPercent;
    }
    return samples;
}

// What makes two usage rows of one session the same turn: its token counts.
// A copy of a turn in a resumed rollout gives it a later line time, and may
// know its model or turn id otherwise; it is the same turn all the same.
std::string turnOf(const UsageEventRecord& event) {
    std::string key;
    for (const std::int64_t count : {event.inputTokens, event.cachedInputTokens, event.outputTokens,
                                     event.reasoningOutputTokens, event.totalTokens}) {
        key += std::to_string(count);
        key += ',';
    }
    return key;
}

// The stored turns that `written` does not hold, each written turn answering
// for one stored turn. A written turn that answers for an earlier stored one
// takes that one's time, model, turn and tier, as the merge of the two logs
// would have given it while both were there; `adopted` says whether any did.
std::vector<UsageEventRecord> turnsNotIn(std::vector<UsageEventRecord> stored,
                                         std::vector<UsageEventRecord>& written, bool& adopted) {
    adopted = false;
    std::unordered_map<std::string, std::vector<std::size_t>> available;
    for (std::size_t i = written.size(); i-- > 0;) {
        available[turnOf(written[i])].push_back(i);
    }
    std::vector<UsageEventRecord> missing;
    for (UsageEventRecord& row : stored) {
        auto found = available.find(turnOf(row));
        if (found == available.end() || found->second.empty()) {
            row.id.reset();
            missing.push_back(std::move(row));
            continue;
        }
        UsageEventRecord& answer = written[found->second.back()];
        found->second.pop_back();
        if (row.timestamp < answer.timestamp) {
            adopted = true;
            answer.timestamp = std::move(row.timestamp);
            answer.modelId = std::move(row.modelId);
            answer.modelInferred = row.modelInferred;
            answer.codexTurnId = std::move(row.codexTurnId);
            answer.codexServiceTierPreference = std::move(row.codexServiceTierPreference);
        }
    }
    return missing;
}

std::string contentOf(const RateLimitSampleDraft& draft) {
    std::string key = draft.sampleTimestamp;
    for (const std::string* text :
         {&draft.bucket, &draft.resetsAt, draft.planType ? &*draft.planType : nullptr,
          draft.limitName ? &*draft.limitName : nullptr}) {
        key += '\x1f';
        key += text != nullptr ? *text : std::string("\x1e");
    }
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "\x1f%.17g\x1f%.17g\x1f%.17g", draft.windowDuration.value_or(-1.0),
                  draft.usedPercent, draft.remainingPercent);
    return key + numbers;
}

std::string contentOf(const RateLimitSampleRecord& sample) {
    std::string key = sample.sampleTimestamp;
    for (const std::string* text :
         {&sample.bucket, &sample.resetsAt, sample.planType ? &*sample.planType : nullptr,
          sample.limitName ? &*sample.limitName : nullptr,
          sample.windowStart ? &*sample.windowStart : nullptr}) {
        key += '\x1f';
        key += text != nullptr ? *text : std::string("\x1e");
    }
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "\x1f%.17g\x1f%.17g", sample.usedPercent, sample.remainingPercent);
    return key + numbers;
}

// The rows of `stored` that `written` does not hold, each row of `written`
// answering for one stored row with the same content.
template <class Row> std::vector<Row> rowsNotIn(std::vector<Row> stored, const std::vector<Row>& written) {
    std::unordered_map<std::string, std::int64_t> available;
    for (const Row& row : written) {
        ++available[contentOf(row)];
    }
    std::vector<Row> missing;
    for (Row& row : stored) {
        auto found = available.find(contentOf(row));
        if (found != available.end() && found->second > 0) {
            --found->second;
        } else {
            row.id.reset();
            missing.push_back(std::move(row));
        }
    }
    return missing;
}

// The samples of several logs of one session, each as often as the log that
// holds it most often does, in time order.
std::vector<RateLimitSampleDraft>
mergedSamples(const std::vector<const std::vector<RateLimitSampleDraft>*>& logs) {
    std::map<std::string, std::pair<RateLimitSampleDraft, int>> merged;
    for (const auto* log : logs) {
        std::unordered_map<std::string, int> copiesHere;
        for (const RateLimitSampleDraft& draft : *log) {
            std::string key = contentOf(draft);
            const int copies = ++copiesHere[key];
            auto [entry, inserted] = merged.try_emplace(std::move(key), draft, copies);
            if (!inserted) {
                entry->second.second = std::max(entry->second.second, copies);
            }
        }
    }
    std::vector<RateLimitSampleDraft> result;
    for (const auto& [key, entry] : merged) { // keys begin with the sample time
        for (int i = 0; i < entry.second; ++i) {
            result.push_back(entry.first);
        }
    }
    return result;
}

void keepEarliest(std::optional<std::string>& kept, const std::optional<std::string>& other) {
    if (other && (!kept || *other < *kept)) {
        kept = other;
    }
}

void keepLatest(std::optional<std::string>& kept, const std::optional<std::string>& other) {
    if (other && (!kept || *other > *kept)) {
        kept = other;
    }
}

// Whether nothing at all is at the path any more; a path that cannot be
// examined counts as still there.
bool pathIsGone(const std::string& path) {
    struct stat attributes {};
    return ::lstat(path.c_str(), &attributes) != 0 && errno == ENOENT;
}

std::string fileNameOf(const SessionFile& file) {
    return file.url.filename().string();
}

void sendProgress(const ScanProgressCallback& progress, std::int64_t completed,
                  const std::vector<SessionFile>& work) {
    if (!progress) {
        return;
    }
    const auto index = static_cast<std::size_t>(completed);
    progress(ScanProgressUpdate{
        .provider = "codex",
        .completedFiles = completed,
        .totalFiles = static_cast<std::int64_t>(work.size()),
        .currentFile = index < work.size() ? std::optional(fileNameOf(work[index])) : std::nullopt,
    });
}

void logSummary(const ScanReport& report) {
    const auto errors = static_cast<std::int64_t>(report.errors.size());
    char line[256];
    std::snprintf(line, sizeof line,
                  "scan ok scanned=%lld changed=%lld sessions=%lld events=%lld samples=%lld errors=%lld",
                  static_cast<long long>(report.scannedFiles), static_cast<long long>(report.changedFiles),
                  static_cast<long long>(report.importedSessions),
                  static_cast<long long>(report.importedEvents),
                  static_cast<long long>(report.importedRateLimitSamples), static_cast<long long>(errors));
    // Made of counts alone, so there is nothing in it to redact (the
    // redaction's patterns would be compiled for it at every launch's scan).
    Log::importer().write(SystemLogType::info, line);
    DeveloperLogEventDetails finish;
    finish.result = "success";
    finish.fields = {
        {"scanned_files", report.scannedFiles},
        {"changed_files", report.changedFiles},
        {"imported_sessions", report.importedSessions},
        {"imported_events", report.importedEvents},
        {"imported_rate_limit_samples", report.importedRateLimitSamples},
        {"errors", errors},
    };
    DeveloperLog::eventRecord("importer.scan.finish", DeveloperLogLevel::info, "importer", finish);
    for (std::size_t i = 0; i < report.errors.size() && i < loggedErrorLimit; ++i) {
        Log::importer().error(report.errors[i]);
        DeveloperLogEventDetails failure;
        failure.result = "failure";
        failure.message = report.errors[i];
        DeveloperLog::eventRecord("importer.scan.error", DeveloperLogLevel::error, "importer", failure);
    }
}

// New title, project name and working folder of one stored Codex session.
struct MetadataChange {
    std::string sessionId;
    std::optional<std::string> title, projectName, cwd;
};

// A stored text trimmed, or nothing for NULL and blank text.
std::optional<std::string_view> normalisedColumn(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    const auto trimmed = CodexText::trimmedWhitespaceAndNewlines(
        std::string_view(column.getText(), static_cast<std::size_t>(column.getBytes())));
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

bool sameText(const std::optional<std::string>& a, const std::optional<std::string_view>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

std::optional<std::string> owned(const std::optional<std::string_view>& text) {
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

// For each Codex session the statement returns (session_id, title,
// project_name, cwd) that has metadata, the values the metadata gives it,
// when they differ from the stored ones (both trimmed, blank as absent): the
// title from the metadata when it has one, the project name and working
// folder only where none is stored.
std::vector<MetadataChange> metadataChanges(SQLite::Statement& query,
                                            const CodexSessionMetadataStore::MetadataMap& metadata) {
    std::vector<MetadataChange> changes;
    std::string sessionId;
    while (query.executeStep()) {
        const SQLite::Column id = query.getColumn(0);
        if (id.isNull()) {
            continue;
        }
        sessionId.assign(id.getText(), static_cast<std::size_t>(id.getBytes()));
        const auto entry = metadata.find(sessionId);
        if (entry == metadata.end()) {
            continue;
        }
        const auto storedTitle = normalisedColumn(query.getColumn(1));
        const auto storedProject = normalisedColumn(query.getColumn(2));
        const auto storedCwd = normalisedColumn(query.getColumn(3));
        const CodexSessionMetadata& values = entry->second;
        const bool titleKept = !values.title || sameText(values.title, storedTitle);
        const bool projectKept = storedProject || sameText(values.projectName(), storedProject);
        const bool cwdKept = storedCwd || sameText(values.cwd, storedCwd);
        if (titleKept && projectKept && cwdKept) {
            continue;
        }
        changes.push_back(MetadataChange{sessionId, values.title ? values.title : owned(storedTitle),
                                         storedProject ? owned(storedProject) : values.projectName(),
                                         storedCwd ? owned(storedCwd) : values.cwd});
    }
    return changes;
}

// The root and sub-agent flag one Codex session is to hold.
struct SessionTreeUpdate {
    std::string sessionId;
    std::string root;
    bool containsSubagents = false;
};

// The sessions whose rollouts may still give them a project: those without
// a project name or working folder.
std::set<std::string> rolloutsMissingProjectMetadata(SQLite::Database& db) {
    std::set<std::string> paths;
    SQLite::Statement query(db,
                            "SELECT source_path\n"
                            "FROM sessions\n"
                            "WHERE provider = 'codex'\n"
                            "  AND source_path IS NOT NULL\n"
                            "  AND (project_name IS NULL OR project_name = '' OR cwd IS NULL OR cwd = '')");
    while (query.executeStep()) {
        paths.insert(query.getColumn(0).getString());
    }
    return paths;
}

// The agent's files as they were when the sessions last took their titles
// and folders from them; nothing before the first time.
std::optional<std::string> backfilledMetadataSources(SQLite::Database& db, const fs::path& home) {
    SQLite::Statement query(db, "SELECT signature FROM codex_metadata_sources WHERE codex_home = ?");
    query.bind(1, home.string());
    if (query.executeStep()) {
        return query.getColumn(0).getString();
    }
    return std::nullopt;
}

// Walks every Codex session's parent links up to its root (at most 64 hops,
// stopping before a repetition; a parent that names no Codex session is the
// root itself) and returns the sessions whose stored root or flag differs
// from what the walk gives, so that a tree already right costs no write.
std::vector<SessionTreeUpdate> sessionTreeUpdates(SQLite::Database& db) {
    struct Row {
        std::string id;
        std::optional<std::string> parent;
        std::optional<std::string> root;
        std::optional<std::int64_t> containsSubagents;
    };
    std::vector<Row> rows;
    {
        SQLite::Statement query(db,
                                "SELECT session_id, parent_session_id, root_session_id, contains_subagents\n"
                                "FROM sessions\nWHERE provider = 'codex'");
        while (query.executeStep()) {
            Row row;
            row.id = query.getColumn(0).isNull() ? std::string() : query.getColumn(0).getString();
            row.parent = optionalColumn(query.getColumn(1));
            if (query.getColumn(2).isText()) {
                row.root = query.getColumn(2).getString();
            }
            if (query.getColumn(3).isInteger()) {
                row.containsSubagents = query.getColumn(3).getInt64();
            }
            rows.push_back(std::move(row));
        }
    }
    // Views into the rows, which no longer move; a later row of an id
    // replaces the earlier one.
    std::unordered_map<std::string_view, const Row*> byId;
    for (const Row& row : rows) {
        byId.insert_or_assign(row.id, &row);
    }
    std::unordered_set<std::string_view> parentIds;
    for (const auto& [id, row] : byId) {
        if (row->parent) {
            parentIds.insert(*row->parent);
        }
    }
    std::vector<SessionTreeUpdate> updates;
    std::vector<std::string_view> visited;
    for (const auto& [id, row] : byId) {
        std::string_view current = id;
        visited.assign(1, id);
        for (int hopsLeft = maximumTreeHops; hopsLeft > 0;) {
            const auto found = byId.find(current);
            if (found == byId.end() || !found->second->parent) {
                break;
            }
            const std::string_view next = *found->second->parent;
            if (std::find(visited.begin(), visited.end(), next) != visited.end()) {
                break; // a cycle
            }
            visited.push_back(next);
            current = next;
            --hopsLeft;
        }
        const bool contains = parentIds.count(id) != 0;
        if (row->root != current || row->containsSubagents != std::int64_t{contains ? 1 : 0}) {
            updates.push_back(SessionTreeUpdate{std::string(id), std::string(current), contains});
        }
    }
    return updates;
}

} // namespace

std::optional<fs::path> ImportEngine::defaultCodexHome() {
    // The shared store is only asked in the store build.
    return SessionScanner::defaultCodexHome(
        DistributionChannel::current(),
        [] { return HistoryRootAuthorizationStore::shared().resolvedURL(HistoryRootKind::codexHome); },
        ProcessEnvironment::current(), ProcessEnvironment::arguments());
}

ImportEngine::ImportEngine(DatabaseManager& database) : ImportEngine(database, defaultCodexHome()) {}

ImportEngine::ImportEngine(DatabaseManager& database, std::optional<fs::path> codexHome,
                           std::shared_ptr<const SecurityScopedResourceAccessing> securityScopedAccess,
                           Dependencies dependencies)
    : database_(database), codexHome_(std::move(codexHome)),
      securityScopedAccess_(std::move(securityScopedAccess)), dependencies_(std::move(dependencies)) {
    if (!securityScopedAccess_) {
        securityScopedAccess_ = std::make_shared<FoundationSecurityScopedResourceAccessing>();
    }
    if (!dependencies_.distribution) {
        dependencies_.distribution = [] {
            return DistributionChannel::current();
        };
    }
    if (!dependencies_.clock) {
        dependencies_.clock = [] {
            return std::chrono::system_clock::now();
        };
    }
    if (!dependencies_.temporaryDirectory) {
        dependencies_.temporaryDirectory = [] {
            return ProcessEnvironment::temporaryDirectory(ProcessEnvironment::current());
        };
    }
}

std::string ImportEngine::now() const {
    return ISO8601::fractional.format(dependencies_.clock());
}

ScanReport ImportEngine::performScan(const ScanProgressCallback& progress,
                                     const ScanCancellation& cancelled) {
    DatabasePool& pool = database_.pool();
    if (!codexHome_) {
        return ScanReport::empty();
    }
    const fs::path& home = *codexHome_;
    const AccessScope access(securityScopedAccess_->access(home));
    if (dependencies_.distribution() == DistributionChannel::appStore && !access.didStart()) {
        ScanReport report;
        report.errors.push_back("codex history folder scope unavailable: " + home.string());
        report.scopeUnavailable = true;
        return report;
    }

    ScanReport report;
    // A scan that finds nothing changed lists the rollouts, reads the import
    // states and looks at the agent's own files' sizes and times; it reads
    // and writes nothing else. The listing reads only folders and file
    // attributes, the rest only the database and the agent's files: the two
    // run side by side.
    auto listing = std::async(std::launch::async | std::launch::deferred,
                              [&home] { return SessionScanner::scan(home); });
    const std::string metadataSources = CodexSessionMetadataStore::sourcesSignature(home);
    const auto loadMetadata = [&home, temporary = dependencies_.temporaryDirectory()] {
        return CodexSessionMetadataStore::load(home, temporary);
    };

    ImportStates states;
    std::optional<std::string> metadataBackfilledFrom;
    std::set<std::string> pathsMissingMetadata;
    bool treeOwed = false;
    pool.read([&](SQLite::Database& db) {
        states = ImportStateTable::loadUnder(db, {home});
        treeOwed = db.execAndGet("SELECT EXISTS (SELECT 1 FROM codex_session_tree_owed)").getInt() != 0;
        metadataBackfilledFrom = backfilledMetadataSources(db, home);
        if (metadataBackfilledFrom == metadataSources) {
            pathsMissingMetadata = rolloutsMissingProjectMetadata(db);
        }
    });

    // The agent's titles and folders reach the stored sessions again only
    // when its files changed since they last did.
    CodexSessionMetadataStore::MetadataMap metadata;
    bool metadataLoaded = false;
    if (metadataBackfilledFrom != metadataSources) {
        metadata = loadMetadata();
        metadataLoaded = true;
        backfillCodexSessionMetadata(metadata);
        recordBackfilledMetadataSources(home, metadataSources);
        pathsMissingMetadata = pool.read(rolloutsMissingProjectMetadata);
    }

    const auto files = listing.get();
    report.scannedFiles = static_cast<std::int64_t>(files.size());
    std::vector<std::string> pathsToMark;
    const auto work = changedFiles(files, states, pathsMissingMetadata, pathsToMark);
    report.changedFiles = static_cast<std::int64_t>(work.size());
    if (!pathsToMark.empty()) {
        markCodexRolloutsWithoutBackfillableProjectMetadata(pathsToMark);
    }
    if (!work.empty()) {
        // Prices for the events about to be written.
        pool.write([](SQLite::Database& db) { PricingService::seedCatalog(db); });
        if (!metadataLoaded) {
            metadata = loadMetadata();
        }
    }

    sendProgress(progress, 0, work);
    // Rollouts are parsed ahead on worker threads, from after the first
    // progress update on (nothing is opened before it); each is still written
    // in its own transaction, in work-list order, on this thread.
    StatementCache statements;
    const std::size_t threads = ParseAhead<std::optional<PreparedRollout>>::defaultThreadCount();
    ParseAhead<std::optional<PreparedRollout>> rollouts(
        work.size(),
        [&](std::size_t i) {
            const ImportTimings::Scope parsing(ImportTimings::Phase::parse);
            return prepareRollout(work[i], metadata);
        },
        threads, 2 * threads);
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (cancelled && cancelled()) {
            // Every rollout is its own transaction: the ones written so far
            // stand, the rest are still changed files for the next scan.
            report.cancelled = true;
            break;
        }
        const SessionFile& file = work[i];
        try {
            ImportTimings::Scope waiting(ImportTimings::Phase::parseWait);
            auto rollout = rollouts.takeNext();
            waiting.stop();
            if (!rollout) {
                report.errors.push_back("no session id resolved: " + file.path);
            } else {
                if (rollout->parsed.brokenLines > 0) {
                    report.brokenLines += rollout->parsed.brokenLines;
                    logBrokenLines("codex", file.path, rollout->parsed.brokenLines);
                }
                const auto counts = persist(*rollout, file, statements);
                report.importedSessions += 1;
                report.importedEvents += counts.events;
                report.importedRateLimitSamples += counts.samples;
            }
        } catch (const std::exception& error) {
            report.errors.push_back(file.path + ": " + error.what());
        }
        sendProgress(progress, static_cast<std::int64_t>(i + 1), work);
    }

    // Each rollout's write notes that the tree is owed; the next scan
    // reconciles what a stopped one leaves.
    if (!report.cancelled && (treeOwed || !work.empty())) {
        reconcileSessionTree();
    }
    logSummary(report);
    return report;
}

std::vector<SessionFile> ImportEngine::changedFiles(const std::vector<SessionFile>& files,
                                                    const ImportStates& states,
                                                    const std::set<std::string>& pathsMissingMetadata,
                                                    std::vector<std::string>& pathsToMark) const {
    std::vector<SessionFile> work;
    for (const auto& file : files) {
        const auto stored = states.find(file.path);
        if (stored == states.end() || stored->second.fileSize != file.fileSize ||
            stored->second.fileMtimeMs != file.fileMtimeMs) {
            work.push_back(file);
            continue;
        }
        // A marked rollout (offset -1) is not examined again until it changes.
        if (pathsMissingMetadata.count(file.path) != 0 && stored->second.byteOffset >= 0) {
            if (codexRolloutCanBackfillProjectMetadata(file)) {
                work.push_back(file);
            } else {
                pathsToMark.push_back(file.path);
            }
        }
    }
    return work;
}

bool ImportEngine::codexRolloutCanBackfillProjectMetadata(const SessionFile& file) {
    std::optional<LogFile> log;
    try {
        log.emplace(file.url);
    } catch (const std::system_error&) {
        return false;
    }
    LineReader reader(log->fd());
    reader.limitTo(log->size());
    RolloutEventDecoder& decoder = RolloutEventDecoder::forThisThread();
    bool answer = false;
    while (const auto line = reader.next()) {
        const auto event = decoder.decodeSessionMeta(*line, LineReader::padding);
        const auto* meta = event ? std::get_if<RolloutEvent::SessionMeta>(&event->value) : nullptr;
        if (meta == nullptr || !meta->payload.cwd) {
            continue;
        }
        const auto cwd = CodexText::trimmedWhitespaceAndNewlines(*meta->payload.cwd);
        if (cwd.empty()) {
            continue;
        }
        answer = !CodexText::lastPathComponent(cwd).empty();
        break;
    }
    return answer;
}

void ImportEngine::backfillCodexSessionMetadata(const CodexSessionMetadataStore::MetadataMap& metadata) {
    if (metadata.empty()) {
        return;
    }
    // Most scans find every session complete already, so the comparison runs
    // on a reader and the writer is taken only for the sessions that change;
    // inside the write each is compared again with what its row holds then.
    const auto candidates = database_.pool().read([&](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT session_id, title, project_name, cwd\n"
                                    "FROM sessions\n"
                                    "WHERE provider = 'codex'");
        return metadataChanges(query, metadata);
    });
    if (candidates.empty()) {
        return;
    }
    const std::string importedAt = now();
    database_.pool().write([&](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT session_id, title, project_name, cwd\n"
                                    "FROM sessions\n"
                                    "WHERE provider = 'codex' AND session_id = ?");
        SQLite::Statement update(db, "UPDATE sessions\n"
                                     "SET title = ?, project_name = ?, cwd = ?, imported_at = ?\n"
                                     "WHERE provider = 'codex' AND session_id = ?");
        for (const MetadataChange& candidate : candidates) {
            query.reset();
            RecordBinding::bind(query, 1, candidate.sessionId);
            for (const MetadataChange& change : metadataChanges(query, metadata)) {
                update.reset();
                update.clearBindings();
                RecordBinding::bind(update, 1, change.title);
                RecordBinding::bind(update, 2, change.projectName);
                RecordBinding::bind(update, 3, change.cwd);
                RecordBinding::bind(update, 4, importedAt);
                RecordBinding::bind(update, 5, change.sessionId);
                update.exec();
            }
        }
    });
}

void ImportEngine::recordBackfilledMetadataSources(const fs::path& home, const std::string& signature) {
    database_.pool().write([&](SQLite::Database& db) {
        SQLite::Statement save(db,
                               "INSERT INTO codex_metadata_sources (codex_home, signature) VALUES (?, ?)\n"
                               "ON CONFLICT(codex_home) DO UPDATE SET signature = excluded.signature");
        save.bind(1, home.string());
        save.bind(2, signature);
        save.exec();
    });
}

void ImportEngine::markCodexRolloutsWithoutBackfillableProjectMetadata(
    const std::vector<std::string>& paths) {
    const std::set<std::string> distinct(paths.begin(), paths.end());
    if (distinct.empty()) {
        return;
    }
    const std::string markedAt = now();
    database_.pool().write([&](SQLite::Database& db) {
        SQLite::Statement mark(db, "UPDATE import_state\n"
                                   "SET byte_offset = -1,\n"
                                   "    last_imported_at = ?\n"
                                   "WHERE source_path = ?\n"
                                   "  AND byte_offset >= 0");
        for (const auto& path : distinct) {
            mark.reset();
            mark.clearBindings();
            RecordBinding::bind(mark, 1, markedAt);
            RecordBinding::bind(mark, 2, path);
            mark.exec();
        }
    });
}

std::optional<ImportEngine::PreparedRollout>
ImportEngine::prepareRollout(const SessionFile& file,
                             const CodexSessionMetadataStore::MetadataMap& metadata) const {
    auto parsed =
        RolloutParser::parse(file.url, RolloutParser::sessionIdFromFilename(file.url), dependencies_.clock);
    if (!parsed) {
        return std::nullopt;
    }
    if (const auto entry = metadata.find(parsed->sessionId); entry != metadata.end()) {
        parsed->title = entry->second.title;
        if (!parsed->cwd) {
            parsed->cwd = entry->second.cwd;
        }
        if (!parsed->projectName) {
            parsed->projectName = entry->second.projectName();
        }
    }

    PreparedRollout rollout;
    rollout.events = eventRows(parsed->sessionId, parsed->usageDeltas);
    rollout.samples = sampleRows(parsed->sessionId, parsed->rateLimitSamples);
    parsed->usageDeltas.clear();
    parsed->rateLimitSamples.clear();
    // The rows hold what the writer needs; the readings are made again only
    // for a session that other rollouts share.
    std::vector<TokenCountReading>().swap(parsed->tokenCounts);
    rollout.parsed = std::move(*parsed);
    return rollout;
}

ImportEngine::PersistCounts ImportEngine::persist(PreparedRollout& rollout, const SessionFile& file,
                                                  StatementCache& statements) {
    const ParsedSession& parsed = rollout.parsed;
    const std::string importedAt = now();
    return database_.pool().writeUntriggered([&](SQLite::Database& db) {
        const ImportTimings::Scope writing(ImportTimings::Phase::insideWrites);
        // What this rollout itself holds, whatever the session's other
        // rollouts add to the rows.
        const PersistCounts counts{static_cast<std::int64_t>(rollout.events.size()),
                                   static_cast<std::int64_t>(rollout.samples.size())};
        const std::vector<std::string> gone = mergeOtherRollouts(rollout, file, db, statements);
        std::optional<SessionRecord> existing;
        {
            auto query = statements.statement(db, "SELECT * FROM sessions WHERE session_id = ?");
            RecordBinding::bind(*query, 1, parsed.sessionId);
            if (query->executeStep()) {
                existing = SessionRecord::fetch(*query);
            }
        }
        SessionRecord session;
        session.sessionId = parsed.sessionId;
        session.rootSessionId = parsed.rootSessionId;
        session.parentSessionId = parsed.parentSessionId;
        session.title = parsed.title ? parsed.title : existing ? existing->title : std::nullopt;
        session.projectName = parsed.projectName ? parsed.projectName
                              : existing         ? existing->projectName
                                                 : std::nullopt;
        session.cwd = parsed.cwd ? parsed.cwd : existing ? existing->cwd : std::nullopt;
        session.sourcePath = file.path;
        session.startedAt = parsed.startedAt;
        session.updatedAt = parsed.updatedAt;
        session.agentNickname = parsed.agentNickname;
        session.agentRole = parsed.agentRole;
        session.lastModelId = parsed.lastModelId;
        session.latestPlanType = parsed.latestPlanType;
        session.containsSubagents = false;
        session.createdAt = existing ? existing->createdAt : importedAt;
        session.importedAt = importedAt;
        session.provider = "codex";
        // The row just read says which of the two writes applies.
        if (existing) {
            session.update(statements, db);
        } else {
            session.insert(statements, db);
        }

        // The rollout's events replace the session's: each priced as the
        // backfill would price it now, and the slots moved by one sum per
        // slot row rather than by a trigger per event.
        UsageEventSlots::Ledger slots(db, statements);
        slots.deleteSession(parsed.sessionId);
        {
            const CataloguePrices prices = CataloguePrices::load(db, statements);
            for (auto& event : rollout.events) {
                event.valueUsd = prices.value(pricedUsage(event)).value_or(0.0);
            }
            UsageEventRecord::Inserter(statements, db).insertAll(rollout.events);
        }
        {
            const ImportTimings::Scope upkeep(ImportTimings::Phase::slotUpkeep);
            for (const auto& event : rollout.events) {
                slots.add({event.timestamp, event.provider, event.modelId, event.sessionId, event.totalTokens,
                           event.valueUsd, event.modelInferred});
            }
            slots.apply();
        }

        {
            auto remove = statements.statement(db, "DELETE FROM rate_limit_samples\n"
                                                   "WHERE source_kind = 'jsonl' AND source_session_id = ?");
            RecordBinding::bind(*remove, 1, parsed.sessionId);
            remove->exec();
        }
        { RateLimitSampleRecord::Inserter(statements, db).insertAll(rollout.samples); }

        ImportStateRecord state;
        state.sourcePath = file.path;
        state.sessionId = parsed.sessionId;
        state.fileSize = file.fileSize;
        state.fileMtimeMs = file.fileMtimeMs;
        state.lastImportedAt = importedAt;
        state.byteOffset = 0;
        state.save(statements, db);
        // The tree is rebuilt after the scan's writes, or by the next scan
        // when this one stops first.
        statements.statement(db, "INSERT OR IGNORE INTO codex_session_tree_owed (owed) VALUES (1)")->exec();

        // A rollout of the session that is gone, and held nothing the others
        // do not (a rollout moved into the archive), loses its import state.
        for (const auto& path : gone) {
            auto remove = statements.statement(db, "DELETE FROM import_state WHERE source_path = ?");
            RecordBinding::bind(*remove, 1, path);
            remove->exec();
        }

        return counts;
    });
}

std::vector<std::string> ImportEngine::mergeOtherRollouts(PreparedRollout& rollout, const SessionFile& file,
                                                          SQLite::Database& db,
                                                          StatementCache& statements) const {
    ParsedSession& session = rollout.parsed;
    std::vector<std::string> others;
    {
        auto query = statements.statement(db, "SELECT source_path FROM import_state\n"
                                              "WHERE session_id = ? AND source_path != ?");
        RecordBinding::bind(*query, 1, session.sessionId);
        RecordBinding::bind(*query, 2, file.path);
        while (query->executeStep()) {
            others.push_back(query->getColumn(0).getString());
        }
    }
    if (others.empty()) {
        return {};
    }
    // A session resumed into a new rollout, or one archived beside its copy,
    // has its turns in several files: its usage is the union of them, each
    // token count taken once and the increments worked out over them all.
    const auto readLog = [this, &session](const fs::path& url) -> std::optional<ParsedSession> {
        auto parsed =
            RolloutParser::parse(url, RolloutParser::sessionIdFromFilename(url), dependencies_.clock);
        if (!parsed || parsed->sessionId != session.sessionId) {
            return std::nullopt;
        }
        return parsed;
    };
    // Read again for its token counts, which its prepared rows no longer carry.
    std::vector<ParsedSession> logs;
    if (auto self = readLog(file.url)) {
        logs.push_back(std::move(*self));
    } else {
        return {};
    }
    std::vector<std::string> gone;
    bool unreadable = false;
    for (const auto& path : others) {
        if (pathIsGone(path)) {
            gone.push_back(path);
            continue;
        }
        try {
            // A file now holding another session is no longer this one's.
            if (auto other = readLog(path)) {
                logs.push_back(std::move(*other));
            }
        } catch (const std::exception&) {
            unreadable = true;
        }
    }
    std::vector<const std::vector<TokenCountReading>*> counts;
    std::vector<const std::vector<RateLimitSampleDraft>*> drafts;
    for (const ParsedSession& log : logs) {
        counts.push_back(&log.tokenCounts);
        drafts.push_back(&log.rateLimitSamples);
        keepEarliest(session.startedAt, log.startedAt);
        keepLatest(session.updatedAt, log.updatedAt);
    }
    auto deltas = RolloutParser::usageDeltas(RolloutParser::mergedTokenCounts(counts));
    auto samples = mergedSamples(drafts);
    rollout.events = eventRows(session.sessionId, deltas);
    rollout.samples = sampleRows(session.sessionId, samples);
    if (gone.empty() && !unreadable) {
        return {};
    }

    // A rollout deleted from disk (or that cannot be read now) keeps in the
    // database what only it held, as a deleted single rollout keeps its
    // session; its import state stays to say so.
    std::vector<UsageEventRecord> storedEvents;
    {
        auto query = statements.statement(db, "SELECT * FROM usage_events WHERE session_id = ? ORDER BY id");
        RecordBinding::bind(*query, 1, session.sessionId);
        while (query->executeStep()) {
            storedEvents.push_back(UsageEventRecord::fetch(*query));
        }
    }
    std::vector<RateLimitSampleRecord> storedSamples;
    {
        auto query =
            statements.statement(db, "SELECT * FROM rate_limit_samples\n"
                                     "WHERE source_kind = 'jsonl' AND source_session_id = ? ORDER BY id");
        RecordBinding::bind(*query, 1, session.sessionId);
        while (query->executeStep()) {
            storedSamples.push_back(RateLimitSampleRecord::fetch(*query));
        }
    }
    bool adopted = false;
    auto keptEvents = turnsNotIn(std::move(storedEvents), rollout.events, adopted);
    auto keptSamples = rowsNotIn(std::move(storedSamples), rollout.samples);
    // A gone rollout whose turns still keep its times is kept in mind too.
    const bool heldOnlyShared = keptEvents.empty() && keptSamples.empty() && !adopted;
    {
        // Its times stay part of the session's span too, as its turns keep
        // the times it gave them.
        auto query =
            statements.statement(db, "SELECT started_at, updated_at FROM sessions WHERE session_id = ?");
        RecordBinding::bind(*query, 1, session.sessionId);
        if (query->executeStep()) {
            keepEarliest(session.startedAt, optionalColumn(query->getColumn(0)));
            keepLatest(session.updatedAt, optionalColumn(query->getColumn(1)));
        }
    }
    std::move(keptEvents.begin(), keptEvents.end(), std::back_inserter(rollout.events));
    std::move(keptSamples.begin(), keptSamples.end(), std::back_inserter(rollout.samples));
    std::stable_sort(
        rollout.events.begin(), rollout.events.end(),
        [](const UsageEventRecord& a, const UsageEventRecord& b) { return a.timestamp < b.timestamp; });
    std::stable_sort(rollout.samples.begin(), rollout.samples.end(),
                     [](const RateLimitSampleRecord& a, const RateLimitSampleRecord& b) {
                         return a.sampleTimestamp < b.sampleTimestamp;
                     });
    return heldOnlyShared ? gone : std::vector<std::string>{};
}

void ImportEngine::reconcileSessionTree() {
    // A scan mostly finds the tree as the last one left it: the walk runs on
    // a reader first, and only when some row differs is the writer taken, to
    // walk again and write inside one transaction.
    const bool current =
        database_.pool().read([](SQLite::Database& db) { return sessionTreeUpdates(db).empty(); });
    database_.pool().write([current](SQLite::Database& db) {
        if (!current) {
            SQLite::Statement update(db, "UPDATE sessions\nSET root_session_id = ?, contains_subagents = ?\n"
                                         "WHERE session_id = ?");
            for (const SessionTreeUpdate& change : sessionTreeUpdates(db)) {
                update.reset();
                update.clearBindings();
                RecordBinding::bind(update, 1, change.root);
                RecordBinding::bind(update, 2, change.containsSubagents);
                RecordBinding::bind(update, 3, change.sessionId);
                update.exec();
            }
        }
        db.exec("DELETE FROM codex_session_tree_owed");
    });
}

} // namespace tb
