// The storage side of the Claude import: sessions, usage events and import
// states, one write transaction per call.

#include "core/importer/claude/ClaudeImportEngine.h"
#include "core/importer/claude/ClaudeRolloutParser.h"
#include "core/importer/claude/ClaudeUsageQueries.h"
#include "core/importer/ImportTimings.h"
#include "core/models/ISO8601.h"
#include "core/pricing/CataloguePrices.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/ImportStateRecord.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/StatementCache.h"
#include "core/storage/UsageEventRecord.h"
#include "core/storage/UsageEventSlots.h"

#include <chrono>
#include <limits>
#include <optional>
#include <sqlite3.h>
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

// What the slots need of a stored event beyond what the merge reads.
struct StoredSlotPart {
    std::int64_t totalTokens = 0;
    double value = 0;
    bool inferred = false;
};

PricedUsage pricedUsage(const ClaudeUsageEvent& event) {
    PricedUsage usage;
    usage.provider = "claude";
    usage.modelId = event.modelId;
    usage.inputTokens = event.inputTokens;
    usage.cachedInputTokens = event.cacheReadTokens;
    usage.outputTokens = event.outputTokens;
    usage.cacheCreationTokens = event.cacheCreationTokens;
    usage.cacheCreation5mTokens = event.cacheCreation5mTokens;
    usage.cacheCreation1hTokens = event.cacheCreation1hTokens;
    return usage;
}

// The statements of one write, taken from the scan's cache and reused for
// every event. Each event is priced as it is written, and the slots are kept
// by the write's ledger.
class EventWriter {
public:
    EventWriter(StatementCache& statements, SQLite::Database& db, const CataloguePrices* prices = nullptr,
                UsageEventSlots::Ledger* slots = nullptr)
        : upsertLease_(statements.statement(db, ClaudeUsageQueries::upsert)),
          storedLease_(statements.statement(db, ClaudeUsageQueries::storedEvents)),
          ownerLease_(statements.statement(db, ClaudeUsageQueries::owner)), upsert_(*upsertLease_),
          stored_(*storedLease_), owner_(*ownerLease_), statements_(statements), db_(db), prices_(prices),
          slots_(slots) {}

    // `before` is the stored row of the same session and message id, from
    // the last stored() call, or null when there is none or none was read.
    std::int64_t upsert(const std::string& sessionId, const ClaudeUsageEvent& event,
                        const std::vector<ClaudeUsageEvent>* stored = nullptr,
                        const ClaudeUsageEvent* before = nullptr) {
        const double value = prices_ != nullptr ? prices_->value(pricedUsage(event)).value_or(0.0) : 0.0;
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
        upsert_.bind(12, value);
        // No row id is ever this one: an insert shows by changing it.
        constexpr sqlite3_int64 noInsert = std::numeric_limits<sqlite3_int64>::min();
        sqlite3_set_last_insert_rowid(db_.getHandle(), noInsert);
        const int changes = upsert_.exec();
        if (slots_ == nullptr || changes == 0) {
            return changes;
        }
        const bool inserted = sqlite3_last_insert_rowid(db_.getHandle()) != noInsert;
        const StoredSlotPart* part = nullptr;
        if (stored != nullptr && before != nullptr) {
            part = &storedParts_[static_cast<std::size_t>(before - stored->data())];
        }
        if (!inserted && part == nullptr) {
            // It replaced a row of another provider that the merge never
            // reads. The row keeps that provider, so it is priced again by
            // that provider's rule, as the backfill would price it; then the
            // session's slots are made again from its events.
            repriceTakenOverRow(sessionId, *event.messageId);
            slots_->rebuildSession(sessionId);
            return changes;
        }
        if (!inserted) {
            slots_->remove({before->timestamp, "claude", before->modelId, sessionId, part->totalTokens,
                            part->value, part->inferred});
        }
        slots_->add({event.timestamp, "claude", event.modelId, sessionId, event.total(), value,
                     !inserted && part->inferred});
        return changes;
    }

    void stored(const std::string& sessionId, std::string_view base, std::vector<ClaudeUsageEvent>& events) {
        events.clear();
        storedParts_.clear();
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
            storedParts_.push_back({stored_.getColumn(9).getInt64(), stored_.getColumn(10).getDouble(),
                                    stored_.getColumn(11).getInt64() != 0});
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
    void repriceTakenOverRow(const std::string& sessionId, const std::string& messageId) {
        std::optional<UsageEventRecord> row;
        {
            auto query = statements_.statement(
                db_, "SELECT * FROM usage_events WHERE session_id = ? AND provider_message_id = ?");
            bindText(*query, 1, sessionId);
            bindText(*query, 2, messageId);
            if (query->executeStep()) {
                row = UsageEventRecord::fetch(*query);
            }
        }
        if (!row || !row->id) {
            return;
        }
        // With no price for it the backfill keeps the stored value too.
        const std::optional<double> value = prices_->value(pricedUsage(*row));
        if (value && *value != row->valueUsd) {
            auto update = statements_.statement(db_, "UPDATE usage_events SET value_usd = ? WHERE id = ?");
            update->bind(1, *value);
            update->bind(2, *row->id);
            update->exec();
        }
    }

    StatementCache::Lease upsertLease_;
    StatementCache::Lease storedLease_;
    StatementCache::Lease ownerLease_;
    SQLite::Statement& upsert_;
    SQLite::Statement& stored_;
    SQLite::Statement& owner_;
    StatementCache& statements_;
    SQLite::Database& db_;
    const CataloguePrices* prices_;
    UsageEventSlots::Ledger* slots_;
    // Bound texts, reused from event to event.
    std::string base_;
    std::string prefix_;
    std::string upper_;
    std::string ownerBase_;
    std::vector<StoredSlotPart> storedParts_; // beside the events of the last stored()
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
    database_.pool().writeUntriggered([&](SQLite::Database& db) {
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
    database_.pool().writeUntriggered(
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
    return database_.pool().writeUntriggered([&](SQLite::Database& db) {
        const ImportTimings::Scope writing(ImportTimings::Phase::insideWrites);
        PersistResult result;
        const std::optional<SessionRecord> existing = fetchSession(statements, db, parsed.sessionId);
        // The row just read says which of the two writes applies.
        const SessionRecord row = sessionRow(parsed, file, existing, resetSession, stamp);
        if (existing) {
            row.update(statements, db);
        } else {
            row.insert(statements, db);
        }

        const CataloguePrices prices = CataloguePrices::load(db, statements);
        UsageEventSlots::Ledger slots(db, statements);
        if (resetSession) {
            slots.deleteSession(parsed.sessionId);
        }

        // Every event goes through the same merge, reset or not: within a
        // day the larger snapshot wins, and a day's growth only grows, so a
        // shorter copy read later never overwrites what is stored.
        EventWriter writer(statements, db, &prices, &slots);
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
            const auto write = [&](const ClaudeUsageEvent& row) {
                return writer.upsert(target, row, &stored, findById(stored, *row.messageId));
            };

            if (marker != std::string::npos) {
                const ClaudeUsageEvent* current = findById(stored, id);
                if (!current || event.total() >= current->total()) {
                    result.changes += write(event);
                }
                continue;
            }
            const ClaudeUsageEvent* firstDay = findById(stored, base);
            if (!firstDay) {
                result.changes += write(event);
                continue;
            }
            const auto storedDay = ClaudeRolloutParser::localDayKey(firstDay->timestamp);
            const auto eventDay = ClaudeRolloutParser::localDayKey(event.timestamp);
            if (storedDay && eventDay && *storedDay != *eventDay) {
                if (const auto delta = ClaudeRolloutParser::dayDeltaEvent(stored, base, event)) {
                    result.changes += write(*delta);
                }
            } else if (event.total() >= firstDay->total()) {
                result.changes += write(event);
            }
        }
        {
            const ImportTimings::Scope upkeep(ImportTimings::Phase::slotUpkeep);
            slots.apply();
        }

        saveImportState(statements, db, file, parsed.sessionId, file.fileSize, file.fileMtimeMs, byteOffset,
                        stamp);
        return result;
    });
}

} // namespace tb
