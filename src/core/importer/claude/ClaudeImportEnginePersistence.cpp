// The storage side of the Claude import: sessions, usage events and import
// states, one write transaction per call.

#include "core/importer/claude/ClaudeImportEngine.h"
#include "core/importer/claude/ClaudeRolloutParser.h"
#include "core/importer/claude/ClaudeUsageQueries.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/ImportStateRecord.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/StatementCache.h"

#include <chrono>
#include <optional>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {

namespace {

std::string now() {
    return ISO8601::fractional.format(std::chrono::system_clock::now());
}

// Binds text without copying it: every text outlives the statement's step.
void bindText(SQLite::Statement& statement, int index, const std::string& text) {
    statement.bindNoCopy(index, text);
}

ClaudeUsageEvent storedEvent(const SQLite::Statement& row) {
    ClaudeUsageEvent event;
    event.timestamp = row.getColumn(0).getString();
    event.modelId = row.getColumn(1).getString();
    event.inputTokens = row.getColumn(2).getInt64();
    event.cacheReadTokens = row.getColumn(3).getInt64();
    event.outputTokens = row.getColumn(4).getInt64();
    event.cacheCreationTokens = row.getColumn(5).getInt64();
    event.cacheCreation5mTokens = row.getColumn(6).getInt64();
    event.cacheCreation1hTokens = row.getColumn(7).getInt64();
    if (!row.getColumn(8).isNull()) {
        event.messageId = row.getColumn(8).getString();
    }
    return event;
}

// The statements of one write, taken from the scan's cache and reused for
// every event.
class EventWriter {
public:
    EventWriter(StatementCache& statements, SQLite::Database& db)
        : upsertLease_(statements.statement(db, ClaudeUsageQueries::upsert)),
          storedLease_(statements.statement(db, ClaudeUsageQueries::storedEvents)),
          ownerLease_(statements.statement(db, ClaudeUsageQueries::owner)), upsert_(*upsertLease_),
          stored_(*storedLease_), owner_(*ownerLease_) {}

    std::int64_t upsert(const std::string& sessionId, const ClaudeUsageEvent& event) {
        upsert_.reset();
        upsert_.clearBindings();
        bindText(upsert_, 1, sessionId);
        bindText(upsert_, 2, event.timestamp);
        bindText(upsert_, 3, event.modelId);
        upsert_.bind(4, event.inputTokens);
        upsert_.bind(5, event.cacheReadTokens);
        upsert_.bind(6, event.outputTokens);
        upsert_.bind(7, event.total());
        upsert_.bind(8, event.cacheCreationTokens);
        upsert_.bind(9, event.cacheCreation5mTokens);
        upsert_.bind(10, event.cacheCreation1hTokens);
        if (event.messageId) {
            bindText(upsert_, 11, *event.messageId);
        } else {
            upsert_.bind(11);
        }
        return upsert_.exec();
    }

    void stored(const std::string& sessionId, std::string_view base, std::vector<ClaudeUsageEvent>& events) {
        events.clear();
        base_.assign(base);
        prefix_.assign(base).append(ClaudeRolloutParser::dayDeltaMarker);
        upper_.assign(prefix_);
        upper_.back() = static_cast<char>(upper_.back() + 1);
        stored_.reset();
        stored_.clearBindings();
        bindText(stored_, 1, sessionId);
        bindText(stored_, 2, base_);
        bindText(stored_, 3, prefix_);
        bindText(stored_, 4, upper_);
        while (stored_.executeStep()) {
            events.push_back(storedEvent(stored_));
        }
    }

    std::optional<std::string> owner(std::string_view base) {
        owner_.reset();
        owner_.clearBindings();
        ownerBase_.assign(base);
        bindText(owner_, 1, ownerBase_);
        if (owner_.executeStep()) {
            return owner_.getColumn(0).getString();
        }
        return std::nullopt;
    }

private:
    StatementCache::Lease upsertLease_;
    StatementCache::Lease storedLease_;
    StatementCache::Lease ownerLease_;
    SQLite::Statement& upsert_;
    SQLite::Statement& stored_;
    SQLite::Statement& owner_;
    // Bound texts, reused from event to event.
    std::string base_;
    std::string prefix_;
    std::string upper_;
    std::string ownerBase_;
};

const ClaudeUsageEvent* findById(const std::vector<ClaudeUsageEvent>& events, std::string_view id) {
    for (const ClaudeUsageEvent& event : events) {
        if (event.messageId && *event.messageId == id) {
            return &event;
        }
    }
    return nullptr;
}

// The later of two stored times, compared as text; a tie gives the parsed one.
std::optional<std::string> later(const std::optional<std::string>& existing,
                                 const std::optional<std::string>& parsed) {
    if (!existing) {
        return parsed;
    }
    if (!parsed) {
        return existing;
    }
    return *existing > *parsed ? existing : parsed;
}

std::optional<SessionRecord> fetchSession(StatementCache& statements, SQLite::Database& db,
                                          const std::string& sessionId) {
    auto query = statements.statement(db, "SELECT * FROM sessions WHERE session_id = ?");
    bindText(*query, 1, sessionId);
    if (!query->executeStep()) {
        return std::nullopt;
    }
    return SessionRecord::fetch(*query);
}

SessionRecord sessionRow(const ParsedClaudeSession& parsed, const ClaudeFile& file,
                         const std::optional<SessionRecord>& existing, bool resetSession,
                         const std::string& now) {
    const bool carryOver = !resetSession && existing.has_value();
    const bool subagent = ClaudeFile::isSubagentPath(file.url);
    const auto carried = [&](const std::optional<std::string>& value,
                             std::optional<std::string> SessionRecord::*field) -> std::optional<std::string> {
        if (value) {
            return value;
        }
        return carryOver ? (*existing).*field : std::nullopt;
    };

    SessionRecord row;
    row.sessionId = parsed.sessionId;
    row.rootSessionId = parsed.sessionId;
    row.title = carried(parsed.title, &SessionRecord::title);
    row.projectName = carried(parsed.projectName, &SessionRecord::projectName);
    row.cwd = carried(parsed.cwd, &SessionRecord::cwd);
    // A sub-agent log never displaces the main log as the session's source.
    row.sourcePath = subagent && existing && existing->sourcePath && !existing->sourcePath->empty()
                         ? existing->sourcePath
                         : std::optional<std::string>(file.path);
    row.startedAt = carryOver ? existing->startedAt : parsed.startedAt;
    row.updatedAt = carryOver ? later(existing->updatedAt, parsed.updatedAt) : parsed.updatedAt;
    if (!parsed.lastModelId) {
        row.lastModelId = carryOver ? existing->lastModelId : std::nullopt;
    } else if (carryOver && existing->updatedAt && parsed.updatedAt &&
               *parsed.updatedAt < *existing->updatedAt && existing->lastModelId) {
        // The stored model is the more recent one.
        row.lastModelId = existing->lastModelId;
    } else {
        row.lastModelId = parsed.lastModelId;
    }
    row.containsSubagents = subagent || (carryOver && existing->containsSubagents);
    row.createdAt = existing ? existing->createdAt : now;
    row.importedAt = now;
    row.provider = "claude";
    return row;
}

void saveImportState(StatementCache& statements, SQLite::Database& db, const ClaudeFile& file,
                     const std::string& sessionId, std::int64_t fileSize, std::int64_t fileMtimeMs,
                     std::int64_t byteOffset, const std::string& now) {
    ImportStateRecord record;
    record.sourcePath = file.path;
    record.sessionId = sessionId;
    record.fileSize = fileSize;
    record.fileMtimeMs = fileMtimeMs;
    record.lastImportedAt = now;
    record.byteOffset = byteOffset;
    record.identity = file.identity;
    record.save(statements, db);
}

} // namespace

std::string ClaudeImportEngine::sqlLikePatternEscaping(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\\' || c == '%' || c == '_') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

std::vector<ClaudeUsageEvent> ClaudeImportEngine::storedClaudeEvents(SQLite::Database& db,
                                                                     const std::string& sessionId,
                                                                     std::string_view baseMessageId) {
    std::vector<ClaudeUsageEvent> events;
    StatementCache statements;
    EventWriter(statements, db).stored(sessionId, baseMessageId, events);
    return events;
}

void ClaudeImportEngine::persistEmpty(const ClaudeFile& file, std::int64_t byteOffset) {
    StatementCache statements;
    persistEmpty(file, byteOffset, statements);
}

void ClaudeImportEngine::persistEmpty(const ClaudeFile& file, std::int64_t byteOffset,
                                      StatementCache& statements) {
    const std::string stamp = now();
    database_.pool().write([&](SQLite::Database& db) {
        saveImportState(statements, db, file, file.sessionId(), file.fileSize, file.fileMtimeMs, byteOffset,
                        stamp);
    });
}

void ClaudeImportEngine::invalidateImportState(const ClaudeFile& file, const std::string& groupId) {
    StatementCache statements;
    invalidateImportState(file, groupId, statements);
}

void ClaudeImportEngine::invalidateImportState(const ClaudeFile& file, const std::string& groupId,
                                               StatementCache& statements) {
    const std::string stamp = now();
    database_.pool().write(
        [&](SQLite::Database& db) { saveImportState(statements, db, file, groupId, -1, -1, 0, stamp); });
}

std::int64_t ClaudeImportEngine::persist(const ParsedClaudeSession& parsed, const ClaudeFile& file,
                                         std::int64_t byteOffset, bool resetSession) {
    StatementCache statements;
    return persistTracked(parsed, file, byteOffset, resetSession, statements).changes;
}

ClaudeImportEngine::PersistResult
ClaudeImportEngine::persistTracked(const ParsedClaudeSession& parsed, const ClaudeFile& file,
                                   std::int64_t byteOffset, bool resetSession, StatementCache& statements) {
    const std::string stamp = now();
    return database_.pool().write([&](SQLite::Database& db) {
        PersistResult result;
        const std::optional<SessionRecord> existing = fetchSession(statements, db, parsed.sessionId);
        // The row just read says which of the two writes applies.
        const SessionRecord row = sessionRow(parsed, file, existing, resetSession, stamp);
        if (existing) {
            row.update(statements, db);
        } else {
            row.insert(statements, db);
        }

        if (resetSession) {
            auto wipe = statements.statement(db, "DELETE FROM usage_events WHERE session_id = ?");
            bindText(*wipe, 1, parsed.sessionId);
            wipe->exec();
        }

        // Every event goes through the same merge, reset or not: within a
        // day the larger snapshot wins, and a day's growth only grows, so a
        // shorter copy read later never overwrites what is stored.
        EventWriter writer(statements, db);
        std::vector<ClaudeUsageEvent> stored;
        for (const ClaudeUsageEvent& event : parsed.events) {
            if (!event.messageId) {
                result.changes += writer.upsert(parsed.sessionId, event);
                result.writtenSessions.insert(parsed.sessionId);
                continue;
            }
            const std::string& id = *event.messageId;
            const std::size_t marker = id.find(ClaudeRolloutParser::dayDeltaMarker);
            const std::string_view base = std::string_view(id).substr(0, marker);

            // One API call is counted once across sessions: a resumed session
            // repeats earlier messages under its own session id, and such a
            // copy adds to the first session that stored the message.
            const std::optional<std::string> owner = writer.owner(base);
            const std::string& target = owner ? *owner : parsed.sessionId;
            result.writtenSessions.insert(target);
            if (!owner && marker == std::string::npos) {
                // No session holds the message yet: nothing to merge with.
                result.changes += writer.upsert(target, event);
                continue;
            }
            writer.stored(target, base, stored);

            if (marker != std::string::npos) {
                const ClaudeUsageEvent* current = findById(stored, id);
                if (!current || event.total() >= current->total()) {
                    result.changes += writer.upsert(target, event);
                }
                continue;
            }
            const ClaudeUsageEvent* firstDay = findById(stored, base);
            if (!firstDay) {
                result.changes += writer.upsert(target, event);
                continue;
            }
            const auto storedDay = ClaudeRolloutParser::localDayKey(firstDay->timestamp);
            const auto eventDay = ClaudeRolloutParser::localDayKey(event.timestamp);
            if (storedDay && eventDay && *storedDay != *eventDay) {
                if (const auto delta = ClaudeRolloutParser::dayDeltaEvent(stored, base, event)) {
                    result.changes += writer.upsert(target, *delta);
                }
            } else if (event.total() >= firstDay->total()) {
                result.changes += writer.upsert(target, event);
            }
        }

        saveImportState(statements, db, file, parsed.sessionId, file.fileSize, file.fileMtimeMs, byteOffset,
                        stamp);
        return result;
    });
}

} // namespace tb
