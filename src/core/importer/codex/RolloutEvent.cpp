/*
 * Decodes one rollout log line into a RolloutEvent. The envelope's "type" and "timestamp" are read
 * straight from the line's bytes through RolloutLineScanner, without a JSON parse. Only when the
 * type is a recognised kind is the "payload" object handed to simdjson's DOM parser and walked by
 * the strict member readers, where any false return fails the whole payload. A failed payload
 * becomes an Other event rather than dropping the line. Each thread reuses one
 * RolloutEventDecoder, whose Impl keeps the parser and a scratch buffer across calls, and the
 * Scope picked by the public decode methods decides how much of a line gets that work.
 */
#include "core/importer/codex/RolloutEvent.h"

#include "core/importer/codex/RolloutLineScanner.h"
#include "core/importer/LineReader.h"
#include "core/importer/TokenCountRange.h"

#include <charconv>
#include <limits>
#include <simdjson.h>
#include <vector>

namespace tb {

// Lines from a LineReader are parsed in place, never copied.
static_assert(LineReader::padding >= simdjson::SIMDJSON_PADDING);

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// --- strict member readers: false means the payload fails ---------------

// The member's value, or nullptr-like absence for a missing or null member.
bool lookUp(object parent, std::string_view key, std::optional<element>& value) {
    element found;
    const auto error = parent.at_key(key).get(found);
    // A missing member is no failure: `value` stays empty, the same as for a JSON null below.
    if (error == simdjson::NO_SUCH_FIELD) {
        return true;
    }
    // Any other lookup error fails the payload instead of being read as absence.
    if (error != simdjson::SUCCESS) {
        return false;
    }
    // A null is left as absence, so `value` keeps what the caller passed in; every caller passes a
    // fresh empty optional.
    if (!found.is_null()) {
        value = found;
    }
    return true;
}

bool readText(object parent, std::string_view key, std::optional<std::string>& out) {
    std::optional<element> value;
    if (!lookUp(parent, key, value)) {
        return false;
    }
    // Absent or null: `out` keeps its default and the read succeeds.
    if (!value) {
        return true;
    }
    std::string_view text;
    // A present value of another kind, such as the number 5 for a text member, fails the payload
    // rather than being skipped.
    if (value->get_string().get(text) != simdjson::SUCCESS) {
        return false;
    }
    out = std::string(text);
    return true;
}

// For example, 12 passes, but 12.0 is stored as a DOUBLE and fails even though its value is whole.
bool integerOf(element value, std::int64_t& out) {
    // Only JSON integers count; one beyond the signed range cannot be held.
    return value.type() == element_type::INT64 && value.get_int64().get(out) == simdjson::SUCCESS;
}

bool readInteger(object parent, std::string_view key, std::optional<std::int64_t>& out) {
    std::optional<element> value;
    if (!lookUp(parent, key, value)) {
        return false;
    }
    if (!value) {
        return true;
    }
    std::int64_t integer = 0;
    // The integer goes through a local first, so `out` is never touched when the value is
    // rejected.
    if (!integerOf(*value, integer)) {
        return false;
    }
    out = integer;
    return true;
}

bool numberOf(element value, double& out) {
    switch (value.type()) {
    case element_type::INT64:
        // value_unsafe() is used only after the switch has confirmed the element's type, so no
        // error can be waiting in it.
        out = static_cast<double>(value.get_int64().value_unsafe());
        return true;
    case element_type::UINT64:
        // Unsigned values above the signed range are still accepted here, converted to double with
        // rounding where needed.
        out = static_cast<double>(value.get_uint64().value_unsafe());
        return true;
    case element_type::DOUBLE:
        out = value.get_double().value_unsafe();
        return true;
    // Strings, booleans, null, arrays and objects are not numbers; this is the case that fails
    // readNumber.
    default:
        return false;
    }
}

bool readNumber(object parent, std::string_view key, std::optional<double>& out) {
    std::optional<element> value;
    if (!lookUp(parent, key, value)) {
        return false;
    }
    if (!value) {
        return true;
    }
    double number = 0;
    if (!numberOf(*value, number)) {
        return false;
    }
    out = number;
    return true;
}

// Copies a simdjson element, recursively, into an owned JSONValue that outlives the parser's
// buffers.
JSONValue jsonValueOf(element value) {
    switch (value.type()) {
    case element_type::ARRAY: {
        JSONValue::Array array;
        const simdjson::dom::array items = value.get_array().value_unsafe();
        for (element item : items) {
            array.push_back(jsonValueOf(item));
        }
        return JSONValue(std::move(array));
    }
    case element_type::OBJECT: {
        JSONValue::Object members;
        const object fields = value.get_object().value_unsafe();
        for (auto field : fields) {
            // emplace keeps the first of duplicate keys, and the map orders members by key, so the
            // source order of members is lost.
            members.emplace(std::string(field.key), jsonValueOf(field.value));
        }
        return JSONValue(std::move(members));
    }
    case element_type::STRING:
        return JSONValue(std::string(value.get_string().value_unsafe()));
    case element_type::BOOL:
        return JSONValue(value.get_bool().value_unsafe());
    case element_type::NULL_VALUE:
        return JSONValue();
    // Only INT64, UINT64 and DOUBLE reach here. Every one becomes a double, so 9007199254740993
    // turns into 9007199254740992.
    default: {
        double number = 0;
        // The result is ignored because every type reaching this branch is numeric.
        numberOf(value, number);
        return JSONValue(number);
    }
    }
}

// Any JSON kind is accepted here, so only a lookup error can fail this reader.
bool readJSON(object parent, std::string_view key, std::optional<JSONValue>& out) {
    std::optional<element> value;
    if (!lookUp(parent, key, value)) {
        return false;
    }
    if (value) {
        out = jsonValueOf(*value);
    }
    return true;
}

// Reads an optional nested object through `decode`. A present non-object, or a nested member that
// fails, fails the outer payload too.
template <typename T, typename Decode>
bool readNested(object parent, std::string_view key, std::optional<T>& out, Decode decode) {
    std::optional<element> value;
    if (!lookUp(parent, key, value)) {
        return false;
    }
    if (!value) {
        return true;
    }
    object nested;
    if (value->get_object().get(nested) != simdjson::SUCCESS) {
        return false;
    }
    // Decoding into a local means a half-filled nested object never reaches `out` when a later
    // member fails.
    T decoded;
    if (!decode(nested, decoded)) {
        return false;
    }
    out = std::move(decoded);
    return true;
}

// --- payload decoders ------------------------------------------------------

bool decodeSessionMetaPayload(object o, SessionMetaPayload& p) {
    // The && chain stops at the first failing member. The half-filled `p` is then thrown away by
    // payload(), which yields nothing.
    return readText(o, "id", p.id) && readText(o, "timestamp", p.timestamp) && readText(o, "cwd", p.cwd) &&
           readText(o, "originator", p.originator) && readText(o, "cli_version", p.cliVersion) &&
           readJSON(o, "source", p.source) && readText(o, "parent_session_id", p.parentSessionId) &&
           readText(o, "forked_from_id", p.forkedFromId) &&
           readText(o, "parent_thread_id", p.parentThreadId) &&
           readText(o, "thread_source", p.threadSource) && readText(o, "agent_nickname", p.agentNickname) &&
           readText(o, "agent_role", p.agentRole);
}

bool decodeTurnContext(object o, TurnContextPayload& p) {
    return readText(o, "model", p.model) && readText(o, "turn_id", p.turnId);
}

bool decodeTaskLifecycle(object o, TaskLifecyclePayload& p) {
    return readText(o, "turn_id", p.turnId) && readNumber(o, "started_at", p.startedAt);
}

bool decodeThreadSettings(object o, ThreadSettingsAppliedPayload::ThreadSettings& s) {
    return readText(o, "service_tier", s.serviceTier);
}

bool decodeThreadSettingsApplied(object o, ThreadSettingsAppliedPayload& p) {
    // service_tier may appear both inside thread_settings and at the top level; each is kept in
    // its own field.
    return readNested(o, "thread_settings", p.threadSettings, decodeThreadSettings) &&
           readText(o, "service_tier", p.serviceTier);
}

// Unlike readInteger, an absent or null count fails, and so does an integer that isValidTokenCount
// rejects.
bool readRequiredCount(object o, std::string_view key, std::int64_t& out) {
    std::optional<std::int64_t> value;
    if (!readInteger(o, key, value) || !value || !isValidTokenCount(*value)) {
        return false;
    }
    out = *value;
    return true;
}

bool decodeTokenUsage(object o, TokenUsageWire& u) {
    // All five counts must be present and valid, or the whole usage object fails.
    return readRequiredCount(o, "input_tokens", u.inputTokens) &&
           readRequiredCount(o, "cached_input_tokens", u.cachedInputTokens) &&
           readRequiredCount(o, "output_tokens", u.outputTokens) &&
           readRequiredCount(o, "reasoning_output_tokens", u.reasoningOutputTokens) &&
           readRequiredCount(o, "total_tokens", u.totalTokens);
}

bool decodeTokenCountInfo(object o, TokenCountInfo& i) {
    // Both usage objects are optional, but one that is present must be complete, or the whole info
    // fails.
    return readNested(o, "total_token_usage", i.totalTokenUsage, decodeTokenUsage) &&
           readNested(o, "last_token_usage", i.lastTokenUsage, decodeTokenUsage) &&
           readInteger(o, "model_context_window", i.modelContextWindow) && readText(o, "model", i.model) &&
           readText(o, "model_name", i.modelName) && readJSON(o, "metadata", i.metadata);
}

bool decodeWindow(object o, EmbeddedRateLimits::Window& w) {
    std::optional<double> used;
    // used_percent is the only required member of a window; without it the window and its rate
    // limits fail.
    if (!readNumber(o, "used_percent", used) || !used) {
        return false;
    }
    w.usedPercent = *used;
    return readInteger(o, "window_minutes", w.windowMinutes) && readNumber(o, "resets_at", w.resetsAt);
}

bool decodeRateLimits(object o, EmbeddedRateLimits& r) {
    // A malformed primary or secondary window fails the rate limits and, through readNested, the
    // whole token count.
    return readNested(o, "primary", r.primary, decodeWindow) &&
           readNested(o, "secondary", r.secondary, decodeWindow) && readText(o, "plan_type", r.planType) &&
           readText(o, "limit_id", r.limitId) && readText(o, "limit_name", r.limitName);
}

bool decodeTokenCount(object o, TokenCountPayload& p) {
    // Any failure in info or rate_limits makes this false, which eventMessage() turns into an
    // unusable token count.
    return readNested(o, "info", p.info, decodeTokenCountInfo) &&
           readNested(o, "rate_limits", p.rateLimits, decodeRateLimits) && readText(o, "model", p.model) &&
           readJSON(o, "metadata", p.metadata);
}

// --- envelope -------------------------------------------------------------

enum class EnvelopeKind { sessionMeta, turnContext, eventMessage, other };

// Matching is exact and case-sensitive; any other text, including "Event_msg", is
// EnvelopeKind::other.
EnvelopeKind envelopeKind(std::string_view type) {
    if (type == "session_meta") {
        return EnvelopeKind::sessionMeta;
    }
    if (type == "turn_context") {
        return EnvelopeKind::turnContext;
    }
    if (type == "event_msg") {
        return EnvelopeKind::eventMessage;
    }
    return EnvelopeKind::other;
}

// The text of a string member, or nothing when it is missing, empty, not a
// string or undecodable.
std::optional<std::string> stringMember(std::string_view key, std::string_view bytes) {
    const auto range = RolloutLineScanner::valueRange(key, bytes);
    // The raw value must open with a quote, so a number, object or null value yields nothing
    // rather than its text.
    if (!range || range->empty() || bytes[range->begin] != '"') {
        return std::nullopt;
    }
    return RolloutLineScanner::decodeStringLiteral(*range, bytes);
}

// std::visit compiles only because every alternative of the variant has a `timestamp` member; a
// new alternative needs one too.
const std::optional<std::string>& timestampOf(const RolloutEvent& event) {
    return std::visit([](const auto& value) -> const std::optional<std::string>& { return value.timestamp; },
                      event.value);
}

} // namespace

// --- payload derived values ----------------------------------------------

namespace {

const std::string* nonEmpty(const std::optional<std::string>& text) {
    // An empty string counts as absent, so a later candidate is still tried.
    return text && !text->empty() ? &*text : nullptr;
}

// source.subagent.thread_spawn.<key> when every step is an object and the
// last is a non-empty string.
std::optional<std::string> threadSpawnMember(const std::optional<JSONValue>& source, std::string_view key) {
    if (!source) {
        return std::nullopt;
    }
    // member() returns nullptr for a non-object, so a string or number at any step ends the chain
    // with nothing.
    const JSONValue* subagent = source->member("subagent");
    const JSONValue* spawn = subagent ? subagent->member("thread_spawn") : nullptr;
    const JSONValue* value = spawn ? spawn->member(key) : nullptr;
    const std::string* text = value ? value->stringValue() : nullptr;
    if (text == nullptr || text->empty()) {
        return std::nullopt;
    }
    return *text;
}

} // namespace

std::optional<std::string> SessionMetaPayload::resolvedParentSessionId() const {
    // Tried in order: parent_session_id, forked_from_id, parent_thread_id, then the thread_spawn
    // entry. For example, "" and then "abc" gives "abc".
    for (const auto* candidate : {&parentSessionId, &forkedFromId, &parentThreadId}) {
        if (const auto* text = nonEmpty(*candidate)) {
            return *text;
        }
    }
    return threadSpawnMember(source, "parent_thread_id");
}

std::optional<std::string> SessionMetaPayload::resolvedAgentNickname() const {
    if (const auto* text = nonEmpty(agentNickname)) {
        return *text;
    }
    return threadSpawnMember(source, "agent_nickname");
}

std::optional<std::string> SessionMetaPayload::resolvedAgentRole() const {
    if (const auto* text = nonEmpty(agentRole)) {
        return *text;
    }
    return threadSpawnMember(source, "agent_role");
}

std::optional<double> TaskLifecyclePayload::uuidV7StartedAt() const {
    if (!turnId) {
        return std::nullopt;
    }
    // The identifier must split on dashes into exactly five parts. The first two parts, 8 and 4
    // hex digits, hold the time in milliseconds, and the third must begin with the version digit
    // 7.
    const std::string_view id = *turnId;
    std::string_view parts[5];
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const auto dash = id.find('-', start);
        // Reaching this with five parts already stored means a sixth dash-separated part exists,
        // so the text is rejected before the array overflows.
        if (count == 5) {
            return std::nullopt;
        }
        parts[count++] =
            id.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (dash == std::string_view::npos) {
            break;
        }
        start = dash + 1;
    }
    // Only the lengths of the first two parts and the first character of the third are checked
    // here.
    if (count != 5 || parts[0].size() != 8 || parts[1].size() != 4 || parts[2].empty() ||
        parts[2][0] != '7') {
        return std::nullopt;
    }
    char hex[12];
    std::copy(parts[0].begin(), parts[0].end(), hex);
    std::copy(parts[1].begin(), parts[1].end(), hex + 8);
    std::uint64_t milliseconds = 0;
    // The 12 joined digits are parsed as base 16. For "00000000-03e8-7000-8000-000000000000" they
    // are "0000000003e8", which is 1000 milliseconds.
    const auto [end, error] = std::from_chars(hex, hex + 12, milliseconds, 16);
    // A non-hex character stops from_chars early, so `end` falls short of hex + 12 and the
    // identifier is rejected.
    if (error != std::errc() || end != hex + 12) {
        return std::nullopt;
    }
    // Dividing by 1000 gives seconds with the milliseconds kept as a fraction: 1000 becomes 1.0.
    return static_cast<double>(milliseconds) / 1000.0;
}

const std::optional<std::string>& RolloutEvent::timestamp() const {
    return timestampOf(*this);
}

// --- decoder -------------------------------------------------------------

struct RolloutEventDecoder::Impl {
    // Reused for every line, so its buffers grow once and serve later lines. An object it returns
    // is valid only until the next parse.
    simdjson::dom::parser parser;
    // Holds a padded copy of a payload when too few readable bytes follow it in place.
    std::vector<char> scratch;

    // The payload object at `range` of the line, parsed in place when enough
    // readable bytes follow it, else from a padded copy.
    std::optional<object> parseObject(std::string_view line, ByteRange range, std::size_t readableAfterLine) {
        const char* data = line.data() + range.begin;
        const std::size_t length = range.size();
        // Counts the bytes after the payload's end: the rest of the line plus what the caller says
        // is readable beyond it.
        const std::size_t readableAfter = (line.size() - range.end) + readableAfterLine;
        // simdjson reads up to SIMDJSON_PADDING bytes past its input. For example, a payload
        // ending one byte before the line's end, with 0 readable after the line, leaves 1 byte, so
        // it is copied.
        if (readableAfter < simdjson::SIMDJSON_PADDING) {
            scratch.resize(length + simdjson::SIMDJSON_PADDING);
            std::copy(data, data + length, scratch.data());
            data = scratch.data();
        }
        object parsed;
        // Passing false as the third argument keeps the parser from making its own padded copy;
        // this code has already arranged the padding.
        if (parser.parse(data, length, false).get_object().get(parsed) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        return parsed;
    }

    template <typename Payload, typename Decode>
    std::optional<Payload> payload(std::string_view line, ByteRange range, std::size_t readableAfterLine,
                                   Decode decode) {
        // Decoding happens right away, because the parsed object dies at the parser's next parse.
        const auto parsed = parseObject(line, range, readableAfterLine);
        Payload payload;
        if (!parsed || !decode(*parsed, payload)) {
            return std::nullopt;
        }
        return payload;
    }

    enum class Scope { everything, recognised, sessionMeta };

    std::optional<RolloutEvent> decode(std::string_view line, std::size_t readableAfterLine, Scope scope) {
        if (line.empty()) {
            return std::nullopt;
        }
        // A line without a string "type" is no event at all, not even Other.
        auto type = stringMember("type", line);
        if (!type) {
            return std::nullopt;
        }
        const EnvelopeKind kind = envelopeKind(*type);
        // For example, "response_item" under Scope::recognised, or "turn_context" under
        // Scope::sessionMeta, yields a bare Other without reading the timestamp or payload.
        if ((kind == EnvelopeKind::other && scope != Scope::everything) ||
            (kind != EnvelopeKind::sessionMeta && scope == Scope::sessionMeta)) {
            return RolloutEvent{RolloutEvent::Other{}};
        }
        // The timestamp is scanned only for lines that get past the scope check.
        auto timestamp = stringMember("timestamp", line);
        if (kind != EnvelopeKind::other) {
            if (auto event = recognised(kind, line, readableAfterLine, timestamp)) {
                return event;
            }
        }
        // A recognised kind whose payload failed lands here too. `timestamp` is still intact,
        // because recognised() moves it only on paths that return an event.
        return RolloutEvent{RolloutEvent::Other{std::move(*type), std::move(timestamp)}};
    }

    std::optional<RolloutEvent> recognised(EnvelopeKind kind, std::string_view line,
                                           std::size_t readableAfterLine,
                                           std::optional<std::string>& timestamp) {
        // A payload that is missing, or is not an object, makes the line a plain Other of its
        // envelope type.
        const auto range = RolloutLineScanner::valueRange("payload", line);
        if (!range || range->empty() || line[range->begin] != '{') {
            return std::nullopt;
        }
        switch (kind) {
        case EnvelopeKind::sessionMeta:
            if (auto p =
                    payload<SessionMetaPayload>(line, *range, readableAfterLine, decodeSessionMetaPayload)) {
                return RolloutEvent{RolloutEvent::SessionMeta{std::move(*p), std::move(timestamp)}};
            }
            return std::nullopt;
        case EnvelopeKind::turnContext:
            if (auto p = payload<TurnContextPayload>(line, *range, readableAfterLine, decodeTurnContext)) {
                return RolloutEvent{RolloutEvent::TurnContext{std::move(*p), std::move(timestamp)}};
            }
            return std::nullopt;
        case EnvelopeKind::eventMessage:
            return eventMessage(line, *range, readableAfterLine, timestamp);
        case EnvelopeKind::other:
            break;
        }
        return std::nullopt;
    }

    std::optional<RolloutEvent> eventMessage(std::string_view line, ByteRange range,
                                             std::size_t readableAfterLine,
                                             std::optional<std::string>& timestamp) {
        // Only the payload's own top-level "type" counts, so an unlisted event
        // message is never decoded.
        const auto messageType = stringMember("type", range.in(line));
        if (!messageType) {
            return std::nullopt;
        }
        // The type strings are matched exactly; any other event message type returns nothing here
        // and becomes Other("event_msg") in decode().
        if (*messageType == "token_count") {
            if (auto p = payload<TokenCountPayload>(line, range, readableAfterLine, decodeTokenCount)) {
                return RolloutEvent{RolloutEvent::TokenCount{std::move(*p), std::move(timestamp)}};
            }
            // A failed token count returns here directly, so it never reaches decode()'s plain
            // Other. The other message types fall through to nothing on failure.
            return RolloutEvent{RolloutEvent::Other{"event_msg", std::move(timestamp), true}};
        } else if (*messageType == "task_started") {
            if (auto p = payload<TaskLifecyclePayload>(line, range, readableAfterLine, decodeTaskLifecycle)) {
                return RolloutEvent{RolloutEvent::TaskStarted{std::move(*p), std::move(timestamp)}};
            }
        } else if (*messageType == "task_complete") {
            if (auto p = payload<TaskLifecyclePayload>(line, range, readableAfterLine, decodeTaskLifecycle)) {
                return RolloutEvent{RolloutEvent::TaskComplete{std::move(*p), std::move(timestamp)}};
            }
        } else if (*messageType == "thread_settings_applied") {
            if (auto p = payload<ThreadSettingsAppliedPayload>(line, range, readableAfterLine,
                                                               decodeThreadSettingsApplied)) {
                return RolloutEvent{RolloutEvent::ThreadSettingsApplied{std::move(*p), std::move(timestamp)}};
            }
        }
        return std::nullopt;
    }
};

// The destructor is defaulted in this file, where Impl is complete, as std::unique_ptr of an
// incomplete type requires.
RolloutEventDecoder::RolloutEventDecoder() : impl_(std::make_unique<Impl>()) {}
RolloutEventDecoder::~RolloutEventDecoder() = default;

std::optional<RolloutEvent> RolloutEventDecoder::decode(std::string_view line,
                                                        std::size_t readableBytesAfterLine) {
    // Scope::everything also scans the type and timestamp of unrecognised records.
    return impl_->decode(line, readableBytesAfterLine, Impl::Scope::everything);
}

std::optional<RolloutEvent> RolloutEventDecoder::decodeRecognised(std::string_view line,
                                                                  std::size_t readableBytesAfterLine) {
    return impl_->decode(line, readableBytesAfterLine, Impl::Scope::recognised);
}

std::optional<RolloutEvent> RolloutEventDecoder::decodeSessionMeta(std::string_view line,
                                                                   std::size_t readableBytesAfterLine) {
    return impl_->decode(line, readableBytesAfterLine, Impl::Scope::sessionMeta);
}

RolloutEventDecoder& RolloutEventDecoder::forThisThread() {
    // Built on each thread's first call, so parse threads never share one parser or scratch
    // buffer.
    thread_local RolloutEventDecoder decoder;
    return decoder;
}

std::optional<RolloutEvent> RolloutEvent::decode(std::string_view line) {
    // No readable bytes after the line are claimed, so a payload is copied unless at least
    // SIMDJSON_PADDING bytes of the line follow it.
    return RolloutEventDecoder::forThisThread().decode(line);
}

} // namespace tb
