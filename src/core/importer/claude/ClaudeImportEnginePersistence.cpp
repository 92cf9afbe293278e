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

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <unordered_map>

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

    // Deletes the stored rows of one message in one session, each noted as
    // removed from the slots; `removed` receives them.
    void removeMessage(const std::string& sessionId, std::string_view base,
                       std::vector<ClaudeUsageEvent>& removed) {
        stored(sessionId, base, removed);
        for (std::size_t i = 0; i < removed.size(); ++i) {
            const StoredSlotPart& part = storedParts_[i];
            slots_->remove({removed[i].timestamp, "claude", removed[i].modelId, sessionId, part.totalTokens,
                            part.value, part.inferred});
        }
        auto remove = statements_.statement(db_, ClaudeUsageQueries::removeMessage);
        bindText(*remove, 1, sessionId);
        bindText(*remove, 2, base_);
        bindText(*remove, 3, prefix_);
        bindText(*remove, 4, upper_);
        remove->exec();
        storedParts_.clear();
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

// The earlier of two stored times, compared as text; a null loses.
std::optional<std::string> earlier(const std::optional<std::string>& existing,
                                   const std::optional<std::string>& parsed) {
    if (!existing || !parsed) {
        return existing ? existing : parsed;
    }
    return *parsed < *existing ? parsed : existing;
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

bool isBare(const ClaudeUsageEvent& event, std::string_view base) {
    return event.messageId && *event.messageId == base;
}

// Writes the snapshots of one message into the session that owns it, and
// keeps its rows adding up to the largest snapshot seen, whatever local day
// each row was first charged to.
class MessageMerge {
public:
    MessageMerge(EventWriter& writer, const ParsedClaudeSession& parsed, const std::string& now,
                 StatementCache& statements, SQLite::Database& db)
        : writer_(writer), parsed_(parsed), now_(now), statements_(statements), db_(db) {}

    // The owner of a message is the session that made the request: the one
    // its lines name, else the log's own session; when logs of several
    // sessions claim it, the id that sorts first. So every order of reading
    // the same logs gives the same owner.
    std::int64_t message(std::string_view base, const std::vector<const ClaudeUsageEvent*>& snapshots) {
        std::string claimed = parsed_.sessionId;
        for (const ClaudeUsageEvent* snapshot : snapshots) {
            if (snapshot->requestSessionId && !snapshot->requestSessionId->empty()) {
                claimed = *snapshot->requestSessionId;
                break;
            }
        }
        const std::optional<std::string> owner = writer_.owner(base);
        const std::string target = owner && *owner < claimed ? *owner : claimed;
        std::int64_t changes = 0;
        if (target != parsed_.sessionId) {
            copies_.emplace(target, parsed_.sessionId);
            ensureSession(target);
        }
        if (owner && *owner != target) {
            // A claim that sorts first takes the rows over; the logs of the
            // former owner still hold the message.
            copies_.emplace(target, *owner);
            changes += moveMessage(*owner, target, base);
        }
        if (!owner && snapshots.size() == 1 && isBare(*snapshots.front(), base)) {
            // No session holds the message yet: nothing to merge with.
            return changes + writer_.upsert(target, *snapshots.front());
        }
        // A log's rows of a message are its first snapshot and then the
        // growth of each later day: summed in order they give the snapshot
        // reached by each row's time.
        ClaudeUsageTokenCounts reached;
        for (const ClaudeUsageEvent* snapshot : snapshots) {
            reached = isBare(*snapshot, base) ? snapshot->counts() : reached.adding(snapshot->counts());
            changes += mergeSnapshot(target, base, *snapshot, reached);
        }
        return changes;
    }

    // Which sessions' logs hold copies of messages other sessions own, so
    // that a reset of the owner reads them again.
    void recordCopies() {
        if (copies_.empty()) {
            return;
        }
        auto insert = statements_.statement(db_, ClaudeUsageQueries::recordCopy);
        for (const auto& [owner, holder] : copies_) {
            insert->reset();
            bindText(*insert, 1, owner);
            bindText(*insert, 2, holder);
            insert->exec();
        }
    }

private:
    // Adds to the owner's rows what a snapshot holds beyond their sum, on
    // the row of the snapshot's local day.
    std::int64_t mergeSnapshot(const std::string& target, std::string_view base, const ClaudeUsageEvent& at,
                               const ClaudeUsageTokenCounts& snapshot) {
        writer_.stored(target, base, stored_);
        ClaudeUsageTokenCounts sum;
        for (const ClaudeUsageEvent& row : stored_) {
            sum = sum.adding(row.counts());
        }
        const ClaudeUsageTokenCounts growth = snapshot.subtracting(sum);
        if (growth.allZero()) {
            return 0;
        }
        ClaudeUsageEvent row;
        row.timestamp = at.timestamp;
        row.modelId = at.modelId;
        const ClaudeUsageEvent* firstDay = findById(stored_, base);
        const auto snapshotDay = ClaudeRolloutParser::localDayKey(at.timestamp);
        const auto firstDayKey =
            firstDay ? ClaudeRolloutParser::localDayKey(firstDay->timestamp) : std::optional<std::string>();
        if (!firstDay || !snapshotDay || !firstDayKey || *snapshotDay == *firstDayKey) {
            row.messageId = std::string(base);
            row.setCounts(firstDay ? firstDay->counts().adding(growth) : growth);
        } else {
            row.messageId =
                std::string(base).append(ClaudeRolloutParser::dayDeltaMarker).append(*snapshotDay);
            const ClaudeUsageEvent* day = findById(stored_, *row.messageId);
            row.setCounts(day ? day->counts().adding(growth) : growth);
        }
        return writer_.upsert(target, row, &stored_, findById(stored_, *row.messageId));
    }

    std::int64_t moveMessage(const std::string& from, const std::string& to, std::string_view base) {
        std::vector<ClaudeUsageEvent> moved;
        writer_.removeMessage(from, base, moved);
        // The first-day row, then each day's growth in time order.
        std::stable_sort(moved.begin(), moved.end(),
                         [&](const ClaudeUsageEvent& a, const ClaudeUsageEvent& b) {
                             const bool aBare = isBare(a, base);
                             const bool bBare = isBare(b, base);
                             return aBare != bBare ? aBare : a.timestamp < b.timestamp;
                         });
        std::int64_t changes = 0;
        ClaudeUsageTokenCounts reached;
        for (const ClaudeUsageEvent& row : moved) {
            reached = isBare(row, base) ? row.counts() : reached.adding(row.counts());
            changes += mergeSnapshot(to, base, row, reached);
        }
        return changes;
    }

    // A message owned by a session none of whose logs was read yet still
    // needs the session's row; the owner's own log fills it in when read.
    void ensureSession(const std::string& sessionId) {
        if (!ensured_.insert(sessionId).second) {
            return;
        }
        if (fetchSession(statements_, db_, sessionId)) {
            return;
        }
        SessionRecord row;
        row.sessionId = sessionId;
        row.rootSessionId = sessionId;
        row.projectName = parsed_.projectName;
        row.cwd = parsed_.cwd;
        row.createdAt = now_;
        row.importedAt = now_;
        row.provider = "claude";
        row.insert(statements_, db_);
    }

    EventWriter& writer_;
    const ParsedClaudeSession& parsed_;
    const std::string& now_;
    StatementCache& statements_;
    SQLite::Database& db_;
    std::vector<ClaudeUsageEvent> stored_;
    std::set<std::pair<std::string, std::string>> copies_;
    std::set<std::string> ensured_;
};

SessionRecord sessionRow(const ParsedClaudeSession& parsed, const ClaudeFile& file,
                         const std::optional<SessionRecord>& existing, bool resetSession,
                         const std::string& now) {
    const bool carryOver = !resetSession && existing.has_value();
    const bool subagent = ClaudeFile::isSubagentPath(file.url);
    // The stored value, where it stands before the parsed one.
    const auto carried = [&](const std::optional<std::string>& value,
                             std::optional<std::string> SessionRecord::*field,
                             bool storedFirst) -> std::optional<std::string> {
        const std::optional<std::string> stored = carryOver ? (*existing).*field : std::nullopt;
        if (value && !(storedFirst && stored)) {
            return value;
        }
        return stored;
    };

    // The row must read the same however its logs were read: whole, in
    // parts, or again. The first title of the main log stands, so a part's
    // title only fills a gap; a part read from an offset names the log's
    // first working folder itself (the parser reads it from the log's
    // head). A sub-agent log, read after the main log in a whole read, only
    // fills what the main log left empty.
    SessionRecord row;
    row.sessionId = parsed.sessionId;
    row.rootSessionId = parsed.sessionId;
    row.title = carried(parsed.title, &SessionRecord::title, true);
    row.projectName = carried(parsed.projectName, &SessionRecord::projectName, subagent);
    row.cwd = carried(parsed.cwd, &SessionRecord::cwd, subagent);
    // A sub-agent log never displaces the main log as the session's source.
    row.sourcePath = subagent && existing && existing->sourcePath && !existing->sourcePath->empty()
                         ? existing->sourcePath
                         : std::optional<std::string>(file.path);
    // The earliest time stands, whichever log or part was read first.
    row.startedAt = carryOver ? earlier(existing->startedAt, parsed.startedAt) : parsed.startedAt;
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
    record.dayZone = ClaudeRolloutParser::dayZone();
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
                                   std::int64_t byteOffset, bool resetSession, StatementCache& statements,
                                   bool copiesOnly) {
    const std::string stamp = now();
    return database_.pool().writeUntriggered([&](SQLite::Database& db) {
        const ImportTimings::Scope writing(ImportTimings::Phase::insideWrites);
        PersistResult result;
        if (!copiesOnly) {
            const std::optional<SessionRecord> existing = fetchSession(statements, db, parsed.sessionId);
            // The row just read says which of the two writes applies.
            const SessionRecord row = sessionRow(parsed, file, existing, resetSession, stamp);
            if (existing) {
                row.update(statements, db);
            } else {
                row.insert(statements, db);
            }
        }

        const CataloguePrices prices = CataloguePrices::load(db, statements);
        UsageEventSlots::Ledger slots(db, statements);
        if (resetSession) {
            slots.deleteSession(parsed.sessionId);
        }

        EventWriter writer(statements, db, &prices, &slots);
        MessageMerge merge{writer, parsed, stamp, statements, db};
        // The snapshots of each message, in first-appearance order.
        std::vector<std::pair<std::string_view, std::vector<const ClaudeUsageEvent*>>> messages;
        std::unordered_map<std::string_view, std::size_t> indexOfMessage;
        for (const ClaudeUsageEvent& event : parsed.events) {
            if (!event.messageId) {
                // Never matched with anything: only the log's own read counts it.
                if (!copiesOnly) {
                    result.changes += writer.upsert(parsed.sessionId, event);
                }
                continue;
            }
            const std::string_view id = *event.messageId;
            const std::string_view base = id.substr(0, id.find(ClaudeRolloutParser::dayDeltaMarker));
            const auto [found, inserted] = indexOfMessage.try_emplace(base, messages.size());
            if (inserted) {
                messages.emplace_back(base, std::vector<const ClaudeUsageEvent*>{});
            }
            messages[found->second].second.push_back(&event);
        }
        for (const auto& [base, snapshots] : messages) {
            result.changes += merge.message(base, snapshots);
        }
        merge.recordCopies();
        {
            const ImportTimings::Scope upkeep(ImportTimings::Phase::slotUpkeep);
            slots.apply();
        }

        if (!copiesOnly) {
            saveImportState(statements, db, file, parsed.sessionId, file.fileSize, file.fileMtimeMs,
                            byteOffset, stamp);
        }
        return result;
    });
}

} // namespace tb
