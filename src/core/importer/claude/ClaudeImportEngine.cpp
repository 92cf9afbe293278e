#include "core/importer/claude/ClaudeImportEngine.h"

#include "core/env/LocalQAEnvironment.h"
#include "core/importer/BrokenLinesLog.h"
#include "core/importer/claude/ClaudeRolloutParser.h"
#include "core/importer/HistoryRootAuthorizationStore.h"
#include "core/importer/HistoryRootWalker.h"
#include "core/importer/ImportStateTable.h"
#include "core/importer/ImportTimings.h"
#include "core/importer/LogFile.h"
#include "core/importer/ParseAhead.h"
#include "core/log/DeveloperLog.h"
#include "core/log/SystemLog.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/ImportStateRecord.h"
#include "core/storage/StatementCache.h"

#include <algorithm>
#include <exception>
#include <future>
#include <map>
#include <optional>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace tb {

namespace fs = std::filesystem;

namespace {

struct PlannedScan {
    ClaudeFile file;
    std::string groupId;
    std::int64_t fromOffset = 0;
    // The group's stored events are replaced rather than extended; a file
    // planned so is invalidated when its read fails.
    bool resetSession = false;
};

// Stops every opened access, last root first, however the scan ends.
class ScopedAccesses {
public:
    std::vector<SecurityScopedResourceAccess> accesses;

    ~ScopedAccesses() {
        for (auto it = accesses.rbegin(); it != accesses.rend(); ++it) {
            if (it->stopHandler) {
                it->stopHandler();
            }
        }
    }
};

std::string fileName(const ClaudeFile& file) {
    return file.url.filename().string();
}

// The group of a file: the session its stored row names, else the session
// its place names.
std::string groupOf(const ClaudeFile& file, const ImportStateTable::StoredState* state) {
    return state != nullptr && state->sessionId ? *state->sessionId : file.sessionId();
}

std::unordered_set<std::string> knownGroupsOf(const ImportStateTable::Rows& states) {
    std::unordered_set<std::string> groups;
    for (const auto& [path, state] : states) {
        if (state.sessionId) {
            groups.insert(*state.sessionId);
        }
    }
    return groups;
}

// Whether the file at a path is no longer the one its import state was read
// from (replaced under the same name, or truncated and written again). A file
// that cannot be opened is left to the read, which reports it.
bool replacedSinceRead(const ClaudeFile& file, const ImportStateTable::StoredState& state) {
    if (!state.identity) {
        return false; // stored before identities were kept
    }
    try {
        return !LogFile(file.url).matches(*state.identity);
    } catch (const std::system_error&) {
        return false;
    }
}

// Which listed files to read and from which byte, in reading order. An
// unchanged file costs one lookup: nothing else is computed for it. A file
// whose usage was split into local days in another zone than `zone` is read
// again whole, with its group, so that its day rows are what a fresh import
// in this zone gives.
std::vector<PlannedScan> planScan(const std::vector<ClaudeFile>& files, const ImportStateTable::Rows& states,
                                  const std::string& zone) {
    const auto stateOf = [&states](const ClaudeFile& file) -> const ImportStateTable::StoredState* {
        const auto found = states.find(file.path);
        return found == states.end() ? nullptr : &found->second;
    };
    std::optional<std::unordered_set<std::string>> knownGroups; // needed only for a file without a row
    std::unordered_map<std::string, PlannedScan> plans;
    std::unordered_set<std::string> resetGroups;
    for (const ClaudeFile& file : files) {
        const ImportStateTable::StoredState* state = stateOf(file);
        const bool sameZone = state != nullptr && state->dayZone == zone;
        if (sameZone && state->fileSize == file.fileSize && state->fileMtimeMs == file.fileMtimeMs) {
            continue;
        }
        PlannedScan plan{file, groupOf(file, state), 0, true};
        if (state == nullptr) {
            if (!knownGroups) {
                knownGroups = knownGroupsOf(states);
            }
            plan.resetSession = knownGroups->count(plan.groupId) == 0;
        } else if (sameZone && file.fileSize >= state->byteOffset && state->byteOffset != 0 &&
                   !replacedSinceRead(file, *state)) {
            // Grown or touched: only what follows the stored offset is read.
            plan.fromOffset = state->byteOffset;
            plan.resetSession = false;
        }
        if (plan.resetSession) {
            resetGroups.insert(plan.groupId);
        }
        plans.insert_or_assign(file.path, std::move(plan));
    }
    // Every file of a group that is reset is read again from its first byte.
    if (!resetGroups.empty()) {
        for (const ClaudeFile& file : files) {
            std::string group = groupOf(file, stateOf(file));
            if (resetGroups.count(group) != 0) {
                plans.insert_or_assign(file.path, PlannedScan{file, std::move(group), 0, true});
            }
        }
    }
    std::vector<PlannedScan> work;
    work.reserve(plans.size());
    for (auto& [path, plan] : plans) {
        work.push_back(std::move(plan));
    }
    // A session's main log sorts before the logs of its "subagents" folder.
    std::sort(work.begin(), work.end(),
              [](const PlannedScan& a, const PlannedScan& b) { return a.file.path < b.file.path; });
    return work;
}

// Each failed file is logged as it fails, with its path and reason, so that
// the scan's error count can be traced to the files behind it.
void logFileError(const std::string& path, const std::string& reason) {
    Log::importer().error(path + ": " + reason);
    DeveloperLogEventDetails failure;
    failure.provider = "claude";
    failure.result = "failure";
    failure.message = path + ": " + reason;
    failure.fields = {{"path", path}, {"error_message", reason}};
    DeveloperLog::eventRecord("importer.scan.error", DeveloperLogLevel::error, "importer", failure);
}

} // namespace

ClaudeImportEngine::ClaudeImportEngine(
    DatabaseManager& database, std::vector<fs::path> claudeRoots,
    std::shared_ptr<const SecurityScopedResourceAccessing> securityScopedAccess, ChannelSource channel)
    : database_(database), claudeRoots_(std::move(claudeRoots)),
      securityScopedAccess_(securityScopedAccess
                                ? std::move(securityScopedAccess)
                                : std::make_shared<FoundationSecurityScopedResourceAccessing>()),
      channel_(channel ? std::move(channel) : ChannelSource(&DistributionChannel::current)) {}

std::vector<fs::path> ClaudeImportEngine::defaultRoots(DistributionChannel distribution,
                                                       const HistoryRootAuthorizationStore& authorizations,
                                                       const Environment& environment,
                                                       const Arguments& arguments) {
    std::vector<fs::path> roots;
    // The store build reads only what the user granted, in a QA run too: a
    // folder outside the grants cannot be read there, and its scan would
    // fail beside exact figures.
    if (distribution == DistributionChannel::appStore) {
        for (HistoryRootKind kind :
             {HistoryRootKind::claudeProjects, HistoryRootKind::claudeConfigProjects}) {
            if (auto folder = authorizations.resolvedURL(kind)) {
                roots.push_back(std::move(*folder));
            }
        }
        return roots;
    }
    const fs::path home = LocalQAEnvironment::homeDirectory(environment, arguments);
    roots.push_back(home / ".claude" / "projects");
    roots.push_back(home / ".config" / "claude" / "projects");
    return roots;
}

std::vector<ClaudeFile> ClaudeImportEngine::scanFiles() const {
    const auto isLog = [](std::string_view name) {
        constexpr std::string_view extension = ".jsonl";
        return name.size() > extension.size() && name.ends_with(extension);
    };
    std::vector<ClaudeFile> files;
    for (std::vector<HistoryRootEntry>& found : HistoryRootWalker::walk(claudeRoots_, isLog)) {
        for (HistoryRootEntry& entry : found) {
            ClaudeFile file;
            file.url = entry.path;
            file.path = std::move(entry.path);
            file.fileSize = entry.fileSize;
            file.fileMtimeMs = entry.fileMtimeMs;
            files.push_back(std::move(file));
        }
    }
    return files;
}

ScanReport ClaudeImportEngine::performScan(const ScanProgressCallback& progress,
                                           const ScanCancellation& cancelled) {
    const std::lock_guard<std::mutex> serialised(scanMutex_);

    ScopedAccesses scopes;
    for (const fs::path& root : claudeRoots_) {
        scopes.accesses.push_back(securityScopedAccess_->access(root));
    }
    ScanReport report;
    std::vector<std::string> scopeMessages;
    if (channel_() == DistributionChannel::appStore) {
        for (const SecurityScopedResourceAccess& access : scopes.accesses) {
            if (!access.didStart) {
                report.scopeUnavailable = true;
                scopeMessages.push_back("claude history folder scope unavailable: " + access.url.string());
            }
        }
    }

    // The listing and the import-state read wait on different things (folders,
    // the database): they run side by side.
    auto listing = std::async(std::launch::async | std::launch::deferred, [this] { return scanFiles(); });
    const auto states = database_.pool().read(
        [this](SQLite::Database& db) { return ImportStateTable::loadUnder(db, claudeRoots_); });
    const std::vector<ClaudeFile> files = listing.get();
    std::vector<PlannedScan> work = planScan(files, states, ClaudeRolloutParser::dayZone());

    // Only a scan that reads files can need another contributor of a session.
    std::unordered_map<std::string, const ClaudeFile*> listed;
    std::unordered_multimap<std::string, std::string> pathsOfSession;
    if (!work.empty()) {
        for (const ClaudeFile& file : files) {
            listed.emplace(file.path, &file);
        }
        for (const auto& [path, state] : states) {
            if (state.sessionId) {
                pathsOfSession.emplace(*state.sessionId, path);
            }
        }
    }
    std::unordered_map<std::string, std::size_t> planIndex;
    for (std::size_t i = 0; i < work.size(); ++i) {
        planIndex.emplace(work[i].file.path, i);
    }

    const auto report_progress = [&](std::size_t completed) {
        if (!progress) {
            return;
        }
        ScanProgressUpdate update;
        update.provider = "claude";
        update.completedFiles = static_cast<std::int64_t>(completed);
        update.totalFiles = static_cast<std::int64_t>(work.size());
        if (completed < work.size()) {
            update.currentFile = fileName(work[completed].file);
        }
        progress(update);
    };

    // A session's rows are deleted at most once per scan, and never once any
    // file has written rows for it in this scan: a later delete would wipe
    // what that file wrote. When they are deleted, every file known to
    // contribute to the session is read again from its start.
    std::unordered_set<std::string> groupsReset;
    std::unordered_set<std::string> sessionsDeleted;
    std::unordered_set<std::string> sessionsWritten;
    std::unordered_set<std::string> failedPaths;
    // Plans that must still run because their session's rows were deleted in
    // this scan, by plan index, with that session.
    std::unordered_map<std::size_t, std::string> rereadsOwed;
    std::vector<std::string> fileErrors;
    StatementCache statements;
    const auto invalidate = [&](const ClaudeFile& file, const std::string& groupId) {
        try {
            invalidateImportState(file, groupId, statements);
        } catch (const std::exception& error) {
            fileErrors.push_back(file.path + ": failed to invalidate import state: " + error.what());
        }
    };
    const auto rereadContributors = [&](const std::string& sessionId, std::size_t current) {
        const auto [begin, end] = pathsOfSession.equal_range(sessionId);
        for (auto contributor = begin; contributor != end; ++contributor) {
            const std::string& path = contributor->second;
            const auto file = listed.find(path);
            if (path == work[current].file.path || file == listed.end()) {
                continue; // a log gone from disk cannot be read again
            }
            if (failedPaths.count(path)) {
                // It failed once in this scan already: the next scan reads it whole.
                invalidate(*file->second, sessionId);
                continue;
            }
            const auto planned = planIndex.find(path);
            if (planned != planIndex.end() && planned->second > current) {
                work[planned->second].fromOffset = 0;
                work[planned->second].resetSession = true;
                rereadsOwed[planned->second] = sessionId;
                continue;
            }
            planIndex[path] = work.size();
            rereadsOwed[work.size()] = sessionId;
            work.push_back(PlannedScan{*file->second, sessionId, 0, true});
        }
    };

    std::unordered_set<std::string> importedSessions;
    report_progress(0);

    // The planned files are parsed ahead on worker threads from their own
    // copy of the plan, from after the first progress report on (nothing is
    // opened before it); each is still written in its own transaction, in
    // plan order, on this thread. A plan that the loop re-plans (read again
    // from the start) or appends after the parse began is parsed here instead.
    using Output = ClaudeRolloutParser::Output;
    std::vector<std::pair<fs::path, std::int64_t>> reads;
    reads.reserve(work.size());
    for (const PlannedScan& plan : work) {
        reads.emplace_back(plan.file.url, plan.fromOffset);
    }
    const std::size_t threads = ParseAhead<Output>::defaultThreadCount();
    ParseAhead<Output> parses(
        reads.size(),
        [&reads](std::size_t i) {
            const ImportTimings::Scope parsing(ImportTimings::Phase::parse);
            return ClaudeRolloutParser::parse(reads[i].first, reads[i].second);
        },
        threads, 2 * threads);
    const auto parsePlan = [&](std::size_t i) {
        if (i < reads.size()) {
            const bool replanned = reads[i].second != work[i].fromOffset;
            std::optional<Output> ahead;
            try {
                const ImportTimings::Scope waiting(ImportTimings::Phase::parseWait);
                ahead = parses.takeNext();
            } catch (...) {
                if (!replanned) {
                    throw;
                }
            }
            if (!replanned) {
                return std::move(*ahead);
            }
        }
        const ImportTimings::Scope parsing(ImportTimings::Phase::parse);
        return ClaudeRolloutParser::parse(work[i].file.url, work[i].fromOffset);
    };

    for (std::size_t i = 0; i < work.size(); ++i) {
        if (cancelled && cancelled()) {
            report.cancelled = true;
            break;
        }
        rereadsOwed.erase(i);
        PlannedScan plan = work[i];
        try {
            const ClaudeRolloutParser::Output output = parsePlan(i);
            plan.file.identity = output.identity;
            if (output.brokenLines > 0) {
                report.brokenLines += output.brokenLines;
                logBrokenLines("claude", plan.file.path, output.brokenLines);
            }
            if (!output.session) {
                persistEmpty(plan.file, output.endOffset, statements);
            } else {
                const std::string& sessionId = output.session->sessionId;
                const bool reset = plan.resetSession && !groupsReset.count(plan.groupId) &&
                                   !sessionsDeleted.count(sessionId) && !sessionsWritten.count(sessionId);
                const PersistResult result =
                    persistTracked(*output.session, plan.file, output.endOffset, reset, statements);
                if (reset) {
                    groupsReset.insert(plan.groupId);
                    sessionsDeleted.insert(sessionId);
                    rereadContributors(sessionId, i);
                }
                // Its session row counts too: a later reset would clear what it
                // set. Copies it wrote to other sessions are not protected so:
                // a reset of such a session reads this log again at the end.
                sessionsWritten.insert(sessionId);
                importedSessions.insert(sessionId);
                report.importedEvents += result.changes;
            }
        } catch (const std::exception& error) {
            fileErrors.push_back(plan.file.path + ": " + error.what());
            logFileError(plan.file.path, error.what());
            failedPaths.insert(plan.file.path);
            if (plan.resetSession) {
                invalidate(plan.file, plan.groupId);
            }
        }
        report_progress(i + 1);
    }
    // A stopped scan leaves no session short of a contributor: the files
    // whose rows went with a reset are read whole by the next scan.
    for (const auto& [index, sessionId] : rereadsOwed) {
        invalidate(work[index].file, sessionId);
    }

    // A reset deleted every row of its session, copies that other sessions'
    // logs hold too: those logs give their copies back, whatever they still
    // hold on disk. Only messages with an id are taken, so nothing they
    // hold is counted twice.
    if (!sessionsDeleted.empty()) {
        const auto holders = database_.pool().read([&](SQLite::Database& db) {
            std::vector<std::pair<std::string, std::string>> files; // path, holder session
            SQLite::Statement query(db, "SELECT s.source_path, s.session_id\n"
                                        "FROM claude_message_copies c\n"
                                        "JOIN import_state s ON s.session_id = c.holder_session_id\n"
                                        "WHERE c.owner_session_id = ?\n"
                                        "ORDER BY s.source_path");
            for (const std::string& owner : sessionsDeleted) {
                query.reset();
                query.bind(1, owner);
                while (query.executeStep()) {
                    files.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getString());
                }
            }
            std::sort(files.begin(), files.end());
            files.erase(std::unique(files.begin(), files.end()), files.end());
            return files;
        });
        if (listed.empty()) {
            for (const ClaudeFile& file : files) {
                listed.emplace(file.path, &file);
            }
        }
        for (const auto& [path, holder] : holders) {
            const auto file = listed.find(path);
            if (file == listed.end() || failedPaths.count(path)) {
                continue; // gone from disk, or already owed a whole read
            }
            if (report.cancelled) {
                invalidate(*file->second, holder);
                continue;
            }
            try {
                const ImportTimings::Scope parsing(ImportTimings::Phase::parse);
                const ClaudeRolloutParser::Output output = ClaudeRolloutParser::parse(file->second->url, 0);
                if (output.session) {
                    report.importedEvents += persistTracked(*output.session, *file->second, output.endOffset,
                                                            false, statements, true)
                                                 .changes;
                }
            } catch (const std::exception& error) {
                fileErrors.push_back(path + ": " + error.what());
                logFileError(path, error.what());
                invalidate(*file->second, holder);
            }
        }
    }

    report.scannedFiles = static_cast<std::int64_t>(files.size());
    report.changedFiles = static_cast<std::int64_t>(work.size());
    report.importedSessions = static_cast<std::int64_t>(importedSessions.size());
    report.errors = std::move(fileErrors);
    report.errors.insert(report.errors.end(), scopeMessages.begin(), scopeMessages.end());
    return report;
}

} // namespace tb
