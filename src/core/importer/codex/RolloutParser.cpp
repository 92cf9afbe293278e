/*
 * Turns one Codex rollout log into a ParsedSession. parse reads the file line by line, decodes the
 * events it recognises and feeds them in order to a Parse. Parse tracks the current model, the
 * service tier and the open turn, and records every token count as a reading. A child (subagent)
 * log starts in replay: its readings are kept but not counted until ChildReplayGate clears a task
 * start. At the end, usageDeltas turns the readings into increments, while mergedTokenCounts
 * merges the readings of several logs of one session.
 */
#include "core/importer/codex/RolloutParser.h"

#include "core/importer/codex/CodexText.h"
#include "core/importer/LineReader.h"
#include "core/importer/LogFile.h"
#include "core/models/ISO8601.h"
#include "core/models/StoredTime.h"
#include "core/models/UnixTime.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <system_error>
#include <tuple>
#include <unistd.h>

namespace tb {

namespace {

// Hash mixing with the golden-ratio constant; the order of calls changes the result.
void combine(std::size_t& seed, std::int64_t value) {
    seed ^= std::hash<std::int64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void combine(std::size_t& seed, const TokenUsageWire& usage) {
    combine(seed, usage.inputTokens);
    combine(seed, usage.cachedInputTokens);
    combine(seed, usage.outputTokens);
    combine(seed, usage.reasoningOutputTokens);
    combine(seed, usage.totalTokens);
}

// Nothing when the text is missing or not ISO 8601; otherwise its Unix seconds as a double.
std::optional<double> secondsOf(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const auto time = ISO8601::parse(*text);
    if (!time) {
        return std::nullopt;
    }
    return UnixTime::seconds(*time);
}

// A log's time in the stored form: queries compare stored times as text.
std::string storedTimestamp(const std::string& text) {
    return StoredTime::normalised(text);
}

// A time is readable when its normalised stored form parses back as a stored time.
bool isReadableTime(const std::string& text) {
    return StoredTime::parse(storedTimestamp(text)).has_value();
}

// Newlines are trimmed along with whitespace and the result is lowercased, so " GPT-5\n" becomes
// "gpt-5".
std::string normalisedModel(std::string_view model) {
    return CodexText::lowercased(CodexText::trimmedWhitespaceAndNewlines(model));
}

// Blank here means blank after trimming spaces and tabs only, so a value of just a newline still
// qualifies.
bool qualifies(const std::optional<std::string>& text) {
    return text && !CodexText::trimmedSpacesAndTabs(*text).empty();
}

// A pointer into the metadata; nothing for a missing, non-string or empty model member.
const std::string* metadataModel(const std::optional<JSONValue>& metadata) {
    if (!metadata) {
        return nullptr;
    }
    const JSONValue* model = metadata->member("model");
    const std::string* text = model ? model->stringValue() : nullptr;
    return text && !text->empty() ? text : nullptr;
}

// A log is a child if it names a parent session, if its thread source is "subagent" in any case,
// or if its source has a non-null subagent member.
bool isSubagentLog(const SessionMetaPayload& meta) {
    if (meta.resolvedParentSessionId()) {
        return true;
    }
    if (meta.threadSource && CodexText::lowercased(*meta.threadSource) == "subagent") {
        return true;
    }
    const JSONValue* subagent = meta.source ? meta.source->member("subagent") : nullptr;
    return subagent != nullptr && !subagent->isNull();
}

using UsageFields = std::array<std::int64_t, 6>; // present, then the five counts

// A fixed-width form for ordering and keys. A missing usage gives all zeros, so it sorts before
// any present usage, whose first field is 1.
UsageFields fieldsOf(const std::optional<TokenUsageWire>& usage) {
    if (!usage) {
        return {};
    }
    return {1,
            usage->inputTokens,
            usage->cachedInputTokens,
            usage->outputTokens,
            usage->reasoningOutputTokens,
            usage->totalTokens};
}

// Each field is followed by a comma; a present usage of 10, 2, 5, 0, 15 appends "1,10,2,5,0,15,".
void appendFields(std::string& key, const std::optional<TokenUsageWire>& usage) {
    for (const std::int64_t value : fieldsOf(usage)) {
        key += std::to_string(value);
        key += ',';
    }
}

// What makes two token counts of one session's logs the same count.
std::string identityOf(const TokenCountReading& reading) {
    // With a total, the usage fields alone identify a count, so the same cumulative total written
    // at other times or under another model merges into one. Without a total, the time, model,
    // turn, inferred flag and tier join the key. The 0x1f separator keeps adjacent fields from
    // running together.
    std::string key;
    if (reading.total) {
        key = "total:";
        appendFields(key, reading.total);
        appendFields(key, reading.last);
        return key;
    }
    key = "last:";
    appendFields(key, reading.last);
    for (const std::string* text :
         {&reading.timestamp, &reading.modelId, reading.turnId ? &*reading.turnId : nullptr}) {
        key += '\x1f';
        if (text != nullptr) {
            key += *text;
        }
    }
    key += '\x1f';
    key += reading.modelInferred ? '1' : '0';
    key += reading.serviceTierPreference ? std::to_string(static_cast<int>(*reading.serviceTierPreference))
                                         : "-";
    return key;
}

// Compared as a tuple, field by field: the earliest time comes first, then usage, model, turn,
// inferred flag and tier. A counted reading sorts before an uncounted twin because !counted is
// false for it. The tuple holds a reference to the timestamp and model, so the reading must
// outlive it.
auto orderOf(const TokenCountReading& reading) {
    return std::make_tuple(
        std::cref(reading.timestamp), fieldsOf(reading.total), fieldsOf(reading.last),
        std::cref(reading.modelId), reading.turnId.value_or(std::string()), reading.modelInferred,
        reading.serviceTierPreference ? static_cast<int>(*reading.serviceTierPreference) : -1,
        !reading.counted);
}

// The turn whose id and tier new token counts take.
struct ActiveCodexTurn {
    std::optional<std::string> turnId;
    std::optional<CodexServiceTierPreference> serviceTierPreference;
    // The index of the turn's first token count among the parse's readings.
    std::size_t firstReading = 0;
    // Whether one of its token counts already added usage: from then on a
    // settings change waits for the next turn.
    bool tierSettled = false;
};

// The state of one parse.
class Parse {
public:
    // Only a reference to the clock is kept, so the clock must outlive the parse.
    explicit Parse(const RolloutParser::Clock& now) : now_(now) {}

    // Each event is dispatched to the on overload that matches its alternative.
    void handle(RolloutEvent&& event) {
        std::visit([this](auto& value) { on(value); }, event.value);
    }

    // The session id comes from the first non-empty id in a session meta, then a non-empty
    // fallback, then the filename. Without any of these the whole parse yields nothing. The title
    // is always cleared, and the deltas are computed once from all readings. The result is moved
    // out, so finish is called once.
    std::optional<ParsedSession> finish(const std::filesystem::path& fileURL,
                                        const std::optional<std::string>& fallbackSessionId) {
        if (sessionId_) {
            result_.sessionId = *sessionId_;
        } else if (fallbackSessionId && !fallbackSessionId->empty()) {
            result_.sessionId = *fallbackSessionId;
        } else if (auto fromName = RolloutParser::sessionIdFromFilename(fileURL)) {
            result_.sessionId = *fromName;
        } else {
            return std::nullopt;
        }
        // A child's root is its direct parent; a session with no parent is its own root.
        result_.rootSessionId = result_.parentSessionId ? *result_.parentSessionId : result_.sessionId;
        result_.title.reset();
        if (result_.cwd && !result_.cwd->empty()) {
            const auto component = CodexText::lastPathComponent(*result_.cwd);
            if (!component.empty()) {
                result_.projectName = std::string(component);
            }
        }
        result_.lastModelId = currentModel_;
        result_.usageDeltas = RolloutParser::usageDeltas(result_.tokenCounts);
        return std::move(result_);
    }

private:
    void on(RolloutEvent::SessionMeta& event) {
        const SessionMetaPayload& meta = event.payload;
        // The line's timestamp wins over the payload's.
        const std::optional<std::string>& time = event.timestamp ? event.timestamp : meta.timestamp;
        // An empty identifier is no identifier: files sharing "" must not
        // share one session.
        const bool hasId = meta.id && !meta.id->empty();
        // Only the first session meta decides whether this is a child log. A child starts in
        // replay, so its readings stay uncounted and its rate-limit samples are dropped until a
        // task start clears the gate.
        if (!sawSessionMeta_) {
            if (isSubagentLog(meta)) {
                replayCleared_ = false;
                gate_.childStartedAt = secondsOf(time);
            }
        } else if (!replayCleared_ && hasId && sessionId_ && *meta.id != *sessionId_) {
            sawReplayedSessionMeta_ = true;
        }
        // The first non-empty id sticks; later session metas cannot change it.
        if (!sessionId_ && hasId) {
            sessionId_ = *meta.id;
        }
        if (!result_.startedAt && time && isReadableTime(*time)) {
            result_.startedAt = storedTimestamp(*time);
        }
        // updatedAt starts at the session's start time, and each token count with usage info moves
        // it on.
        if (!result_.updatedAt && time && isReadableTime(*time)) {
            result_.updatedAt = storedTimestamp(*time);
        }
        if (!result_.agentNickname) {
            result_.agentNickname = meta.resolvedAgentNickname();
        }
        if (!result_.agentRole) {
            result_.agentRole = meta.resolvedAgentRole();
        }
        if (!result_.parentSessionId) {
            result_.parentSessionId = meta.resolvedParentSessionId();
        }
        if (!result_.cwd && meta.cwd && !meta.cwd->empty()) {
            result_.cwd = meta.cwd;
        }
        sawSessionMeta_ = true;
    }

    void on(RolloutEvent::TurnContext& event) {
        const TurnContextPayload& context = event.payload;
        if (context.model) {
            // Taken even when empty after trimming: the log named it.
            setModel(normalisedModel(*context.model));
        }
        // A turn context opens a turn when none is active, fills in the id of an anonymous turn,
        // or opens a new turn when the id differs. The new turn's tier stays unset, unlike a turn
        // opened by a task start.
        if (!activeTurn_) {
            openTurn(context.turnId, std::nullopt);
        } else if (!activeTurn_->turnId) {
            activeTurn_->turnId = context.turnId;
        } else if (context.turnId && *context.turnId != *activeTurn_->turnId) {
            openTurn(context.turnId, std::nullopt);
        }
    }

    void on(RolloutEvent::ThreadSettingsApplied& event) {
        const ThreadSettingsAppliedPayload& settings = event.payload;
        const bool nested = settings.threadSettings && settings.threadSettings->serviceTier;
        // The nested thread-settings tier wins when present; otherwise the top-level value is
        // used, which may be absent.
        currentTier_ = codexServiceTierPreferenceFromRolloutValue(
            nested ? settings.threadSettings->serviceTier : settings.serviceTier);
        // The agent applies a new session's settings after it opened the
        // first turn but before the turn's first response: such a change is
        // that turn's own tier. Once a turn has used tokens, it runs on.
        if (activeTurn_ && !activeTurn_->tierSettled) {
            activeTurn_->serviceTierPreference = currentTier_;
            // Readings already taken in this turn are retagged, starting from the index recorded
            // when the turn opened.
            for (std::size_t i = activeTurn_->firstReading; i < result_.tokenCounts.size(); ++i) {
                result_.tokenCounts[i].serviceTierPreference = currentTier_;
            }
        }
    }

    // Once the gate has cleared it is never asked again. Every task start opens a fresh turn
    // carrying the current tier.
    void on(RolloutEvent::TaskStarted& event) {
        if (!replayCleared_) {
            replayCleared_ = gate_.isCleared(event.payload, event.timestamp, sawReplayedSessionMeta_);
        }
        openTurn(event.payload.turnId, currentTier_);
    }

    void on(RolloutEvent::TaskComplete& event) {
        // The ids are compared as optionals, so a completion without an id closes an open turn
        // that also has none.
        if (activeTurn_ && activeTurn_->turnId == event.payload.turnId) {
            activeTurn_.reset();
        }
    }

    void on(RolloutEvent::TokenCount& event) {
        // A time that cannot be read ("yesterday") would be stored as that
        // text, which sorts after every date: the line counts as broken.
        if (event.timestamp && !isReadableTime(*event.timestamp)) {
            ++result_.brokenLines;
            return;
        }
        const TokenCountPayload& payload = event.payload;
        // A line without a timestamp takes the clock's time, or the system time when the clock is
        // empty.
        const std::string eventTime =
            event.timestamp ? storedTimestamp(*event.timestamp)
                            : ISO8601::fractional.format(now_ ? now_() : std::chrono::system_clock::now());
        // The plan type is recorded even during replay; samples are not.
        if (payload.rateLimits && payload.rateLimits->planType) {
            result_.latestPlanType = payload.rateLimits->planType;
        }
        if (replayCleared_) {
            auto samples = RolloutParser::extractSamples(payload.rateLimits, eventTime);
            result_.rateLimitSamples.insert(result_.rateLimitSamples.end(), samples.begin(), samples.end());
        }
        if (!payload.info) {
            return;
        }
        // A model in the payload wins, and any later model clears the inferred flag. Otherwise the
        // last known model carries on. "gpt-5" is assumed, and flagged as inferred, only when no
        // model has been seen yet.
        if (auto model = extractPayloadModel(payload)) {
            setModel(normalisedModel(*model));
        } else if (!currentModel_) {
            currentModel_ = "gpt-5";
            currentModelInferred_ = true;
        }
        result_.modelIds.insert(*currentModel_);
        // Kept during a replay too, so that the replayed history primes the
        // previous total and the seen snapshots.
        result_.updatedAt = eventTime;
        TokenCountReading& reading = result_.tokenCounts.emplace_back(TokenCountReading{
            .timestamp = eventTime,
            .modelId = *currentModel_,
            .modelInferred = currentModelInferred_,
            .turnId = activeTurn_ ? activeTurn_->turnId : std::nullopt,
            .serviceTierPreference = activeTurn_ ? activeTurn_->serviceTierPreference : std::nullopt,
            .total = payload.info->totalTokenUsage,
            .last = payload.info->lastTokenUsage,
            .counted = replayCleared_,
        });
        // The same increment rules as the deltas made at the end, run along
        // to know whether the turn has used tokens yet.
        const bool addsUsage =
            RolloutParser::usageDelta(*payload.info, probePrevious_, probeSeen_).has_value();
        // Only a counted increment settles the tier; replayed usage leaves the turn open to a
        // settings change.
        if (activeTurn_ && reading.counted && addsUsage) {
            activeTurn_->tierSettled = true;
        }
    }

    void openTurn(std::optional<std::string> turnId, std::optional<CodexServiceTierPreference> tier) {
        // firstReading is the index the turn's next reading will take.
        activeTurn_ = ActiveCodexTurn{std::move(turnId), tier, result_.tokenCounts.size(), false};
    }

    void on(RolloutEvent::Other& other) {
        if (other.unusableTokenCount) {
            ++result_.brokenLines;
        }
    }

    void setModel(std::string model) {
        result_.modelIds.insert(model);
        currentModel_ = std::move(model);
        currentModelInferred_ = false;
    }

    const RolloutParser::Clock& now_;
    std::optional<std::string> currentModel_;
    bool currentModelInferred_ = false;
    std::optional<CodexServiceTierPreference> currentTier_;
    std::optional<ActiveCodexTurn> activeTurn_;
    std::optional<TokenUsageWire> probePrevious_;
    UsageSnapshotSet probeSeen_;
    // True from the start for a parent log; a child sets it false on its first session meta.
    bool replayCleared_ = true;
    ChildReplayGate gate_;
    bool sawReplayedSessionMeta_ = false;
    bool sawSessionMeta_ = false;
    std::optional<std::string> sessionId_;
    ParsedSession result_;
};

} // namespace

// The total is hashed, then a presence flag, then last if present, so a missing last and a present
// last hash differently.
std::size_t UsageSnapshotKeyHash::operator()(const UsageSnapshotKey& key) const {
    std::size_t seed = 0;
    combine(seed, key.total);
    combine(seed, key.last ? 1 : 0);
    if (key.last) {
        combine(seed, *key.last);
    }
    return seed;
}

// When the child's start is known, a task start time clears if it is not before the child start
// rounded down to the second: a child start of 100.7 and a task start of 100.2 clear, since 100 ≤
// 100.2. A time from uuidV7StartedAt is compared unrounded. With neither time, the task clears
// unless replayed history was seen; if it was, the line time must be strictly after the child
// start.
bool ChildReplayGate::isCleared(const TaskLifecyclePayload& payload,
                                const std::optional<std::string>& lineTimestamp,
                                bool sawReplayedSessionMeta) const {
    const std::optional<double>& started = payload.startedAt;
    const std::optional<double> uuidStarted = payload.uuidV7StartedAt();
    if (childStartedAt) {
        const double child = *childStartedAt;
        if (started) {
            return std::floor(child) <= *started;
        }
        if (uuidStarted) {
            return child <= *uuidStarted;
        }
        if (!sawReplayedSessionMeta) {
            return true;
        }
        const auto line = secondsOf(lineTimestamp);
        return line && *line > child;
    }
    // With no child start, a known turn start clears when the line time, rounded down, is not
    // after it. Without any turn start, only the absence of replayed history clears.
    const std::optional<double> turnStart = started ? started : uuidStarted;
    if (!turnStart) {
        return !sawReplayedSessionMeta;
    }
    const auto line = secondsOf(lineTimestamp);
    return line && std::floor(*line) <= *turnStart;
}

namespace RolloutParser {

// Only the four part counts must be zero, so a positive total alone still counts as empty.
bool isEmpty(const TokenUsageWire& usage) {
    return usage.inputTokens == 0 && usage.cachedInputTokens == 0 && usage.outputTokens == 0 &&
           usage.reasoningOutputTokens == 0 && usage.totalTokens >= 0;
}

// A missing previous total, or any count that went down, is a reset, and the current usage itself
// is the increment. For example, a previous input of 50 and a current input of 30 return the
// current usage whole.
std::optional<TokenUsageWire> computeDelta(const std::optional<TokenUsageWire>& previous,
                                           const TokenUsageWire& current) {
    const bool reset = !previous || previous->inputTokens > current.inputTokens ||
                       previous->cachedInputTokens > current.cachedInputTokens ||
                       previous->outputTokens > current.outputTokens ||
                       previous->reasoningOutputTokens > current.reasoningOutputTokens ||
                       current.totalTokens < previous->totalTokens;
    if (reset) {
        return isEmpty(current) ? std::nullopt : std::optional(current);
    }
    TokenUsageWire delta;
    // The agent never writes negative counts; a difference that would not fit
    // is skipped rather than wrapped into a wrong increment.
    if (__builtin_sub_overflow(current.inputTokens, previous->inputTokens, &delta.inputTokens) ||
        __builtin_sub_overflow(current.cachedInputTokens, previous->cachedInputTokens,
                               &delta.cachedInputTokens) ||
        __builtin_sub_overflow(current.outputTokens, previous->outputTokens, &delta.outputTokens) ||
        __builtin_sub_overflow(current.reasoningOutputTokens, previous->reasoningOutputTokens,
                               &delta.reasoningOutputTokens) ||
        __builtin_sub_overflow(current.totalTokens, previous->totalTokens, &delta.totalTokens)) {
        return std::nullopt;
    }
    return isEmpty(delta) ? std::nullopt : std::optional(delta);
}

// Without a total, a non-empty last is used as is and no state changes. An unchanged total, or a
// total and last pair seen before, gives nothing and leaves previousTotal alone. With last
// present, last is the increment; otherwise the increment is the difference from the previous
// total.
std::optional<TokenUsageWire> usageDelta(const TokenCountInfo& info,
                                         std::optional<TokenUsageWire>& previousTotal,
                                         UsageSnapshotSet& seenUsageSnapshots) {
    const auto& total = info.totalTokenUsage;
    const auto& last = info.lastTokenUsage;
    if (!total) {
        return last && !isEmpty(*last) ? last : std::nullopt;
    }
    if (previousTotal && *previousTotal == *total) {
        return std::nullopt;
    }
    // insert reports false for a total and last pair that is already in the set.
    if (!seenUsageSnapshots.insert(UsageSnapshotKey{*total, last}).second) {
        return std::nullopt;
    }
    if (last) {
        previousTotal = *total;
        return isEmpty(*last) ? std::nullopt : last;
    }
    auto delta = computeDelta(previousTotal, *total);
    previousTotal = *total;
    return delta;
}

// usageDelta runs over every reading in order, so uncounted replayed readings still prime
// previousTotal and the seen set. Only counted readings produce deltas.
std::vector<UsageDelta> usageDeltas(const std::vector<TokenCountReading>& readings) {
    std::vector<UsageDelta> deltas;
    std::optional<TokenUsageWire> previousTotal;
    UsageSnapshotSet seenUsageSnapshots;
    TokenCountInfo info;
    for (const TokenCountReading& reading : readings) {
        info.totalTokenUsage = reading.total;
        info.lastTokenUsage = reading.last;
        const auto delta = usageDelta(info, previousTotal, seenUsageSnapshots);
        if (!reading.counted || !delta) {
            continue;
        }
        deltas.push_back(UsageDelta{
            .timestamp = reading.timestamp,
            .modelId = reading.modelId,
            .turnId = reading.turnId,
            .serviceTierPreference = reading.serviceTierPreference,
            .inputTokens = delta->inputTokens,
            .cachedInputTokens = delta->cachedInputTokens,
            .outputTokens = delta->outputTokens,
            .reasoningOutputTokens = delta->reasoningOutputTokens,
            .totalTokens = delta->totalTokens,
            .modelInferred = reading.modelInferred,
        });
    }
    return deltas;
}

std::vector<TokenCountReading>
mergedTokenCounts(const std::vector<const std::vector<TokenCountReading>*>& logs) {
    struct Merged {
        TokenCountReading reading;
        int copies = 1;
    };
    std::map<std::string, Merged> merged;
    for (const auto* log : logs) {
        std::map<std::string, int> copiesHere;
        for (const TokenCountReading& reading : *log) {
            const std::string key = identityOf(reading);
            // The copy number counts occurrences of this key within the current log only.
            const int copies = ++copiesHere[key];
            auto [entry, inserted] = merged.try_emplace(key, Merged{reading, copies});
            if (inserted) {
                continue;
            }
            Merged& kept = entry->second;
            // A count with a total is one count however often it is written;
            // the delta rules would skip its repetitions anyway.
            if (!reading.total) {
                // A reading with a total always stays at one copy.
                kept.copies = std::max(kept.copies, copies);
            }
            const bool counted = kept.reading.counted || reading.counted;
            if (orderOf(reading) < orderOf(kept.reading)) {
                kept.reading = reading;
            }
            kept.reading.counted = counted;
        }
    }
    std::vector<TokenCountReading> result;
    for (const auto& [key, entry] : merged) {
        for (int i = 0; i < entry.copies; ++i) {
            result.push_back(entry.reading);
        }
    }
    // The map is ordered by key, not time, so the readings are sorted again; the stable sort keeps
    // the copies of one reading together.
    std::stable_sort(
        result.begin(), result.end(),
        [](const TokenCountReading& a, const TokenCountReading& b) { return orderOf(a) < orderOf(b); });
    return result;
}

// Each of the primary and secondary windows yields a sample only when it has both its minutes and
// a reset time. The bucket follows the duration, not the field it came from: 285 to 315 minutes
// gives "primary" and 9576 to 10584 minutes gives "secondary". Any other duration is dropped.
std::vector<RateLimitSampleDraft> extractSamples(const std::optional<EmbeddedRateLimits>& rateLimits,
                                                 const std::string& sampleTimestamp) {
    std::vector<RateLimitSampleDraft> samples;
    if (!rateLimits) {
        return samples;
    }
    for (const auto* window : {&rateLimits->primary, &rateLimits->secondary}) {
        if (!*window || !(*window)->windowMinutes || !(*window)->resetsAt) {
            continue;
        }
        std::int64_t seconds = 0;
        // A window whose minutes overflow when multiplied by 60, or are not positive, is skipped.
        if (__builtin_mul_overflow(*(*window)->windowMinutes, std::int64_t{60}, &seconds) || seconds < 1) {
            continue;
        }
        const char* bucket = nullptr;
        if (seconds >= 17100 && seconds <= 18900) {
            bucket = "primary";
        } else if (seconds >= 574560 && seconds <= 635040) {
            bucket = "secondary";
        } else {
            continue;
        }
        const auto resetsAt = UnixTime::fromSeconds(*(*window)->resetsAt);
        if (!resetsAt) {
            continue;
        }
        const double used = (*window)->usedPercent;
        // Remaining is clamped at zero, but the used percent is stored as given.
        const double remaining = 100.0 - used;
        samples.push_back(RateLimitSampleDraft{
            .bucket = bucket,
            .windowDuration = static_cast<double>(seconds),
            .sampleTimestamp = sampleTimestamp,
            .planType = rateLimits->planType,
            .limitName = rateLimits->limitName,
            .resetsAt = ISO8601::fractional.format(*resetsAt),
            .usedPercent = used,
            .remainingPercent = remaining >= 0 ? remaining : 0,
        });
    }
    return samples;
}

// The stem is split on dashes with empty parts dropped, and the last five parts are joined with
// dashes: "x-a-b--c-d-e" gives "a-b-c-d-e". Fewer than five parts gives nothing.
std::optional<std::string> sessionIdFromFilename(const std::filesystem::path& fileURL) {
    const std::string stem = fileURL.stem().string();
    std::vector<std::string_view> parts;
    std::string_view rest = stem;
    while (!rest.empty()) {
        const auto dash = rest.find('-');
        const auto part = rest.substr(0, dash);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (dash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dash + 1);
    }
    if (parts.size() < 5) {
        return std::nullopt;
    }
    std::string id;
    for (std::size_t i = parts.size() - 5; i < parts.size(); ++i) {
        if (!id.empty()) {
            id += '-';
        }
        id += parts[i];
    }
    return id;
}

// Reading is limited to the size the file reports, and each line is decoded by a decoder belonging
// to this thread. Other events are dropped unless they flag an unusable token count. Lines the
// reader skipped are added to the broken-line count of a session that was found.
std::optional<ParsedSession> parse(const std::filesystem::path& fileURL,
                                   const std::optional<std::string>& fallbackSessionId, const Clock& now) {
    const LogFile file(fileURL);
    LineReader reader(file.fd());
    reader.limitTo(file.size());
    RolloutEventDecoder& decoder = RolloutEventDecoder::forThisThread();
    Parse state(now);
    while (const auto line = reader.next()) {
        auto event = decoder.decodeRecognised(*line, LineReader::padding);
        const auto* other = event ? std::get_if<RolloutEvent::Other>(&event->value) : nullptr;
        if (event && (other == nullptr || other->unusableTokenCount)) {
            state.handle(std::move(*event));
        }
    }
    auto session = state.finish(fileURL, fallbackSessionId);
    if (session) {
        session->brokenLines += reader.skippedLines();
    }
    return session;
}

} // namespace RolloutParser

// The model is taken from the info's model, then its model name, then its metadata, then the
// payload's model and the payload's metadata. The first one that is not blank wins.
std::optional<std::string> extractPayloadModel(const TokenCountPayload& payload) {
    if (payload.info) {
        const TokenCountInfo& info = *payload.info;
        if (qualifies(info.model)) {
            return info.model;
        }
        if (qualifies(info.modelName)) {
            return info.modelName;
        }
        if (const auto* model = metadataModel(info.metadata)) {
            return *model;
        }
    }
    if (qualifies(payload.model)) {
        return payload.model;
    }
    if (const auto* model = metadataModel(payload.metadata)) {
        return *model;
    }
    return std::nullopt;
}

} // namespace tb
