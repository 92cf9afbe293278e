/*
 * Turns one Claude session log of JSON lines into a ParsedClaudeSession holding the token usage
 * events it records. parse reads each line with one simdjson on-demand parser per thread. readLine
 * pulls the needed members into LineFields, and apply folds them into a SessionState and turns
 * assistant usage lines into Snapshots. merge combines snapshots of one message id, keeping the
 * largest total per local day and turning growth seen on a later day into a separate day-delta
 * event. A read from an offset first takes the session id and working folder from the log's head,
 * and the end offset covers only newline-ended lines.
 */
#include "core/importer/claude/ClaudeRolloutParser.h"

#include "core/env/SettingsDomain.h"
#include "core/importer/LineReader.h"
#include "core/importer/LogFile.h"
#include "core/importer/TokenCountRange.h"
#include "core/models/ISO8601.h"
#include "core/models/StoredTime.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>
#include <unordered_map>

namespace tb::ClaudeRolloutParser {

namespace fs = std::filesystem;
namespace od = simdjson::ondemand;

namespace {

// A local day key held without allocating, for the comparisons of the hot path.
struct DayKey {
    // Sixteen bytes hold the ten characters of a YYYY-MM-DD key with room to spare; longer output
    // is rejected in dayKeyOf.
    std::array<char, 16> text{};
    int length = 0;

    std::string_view view() const { return {text.data(), static_cast<std::size_t>(length)}; }
    bool operator==(const DayKey& other) const { return view() == other.view(); }
};

// Floors the parsed instant to whole seconds, so times before the epoch round down rather than
// toward zero, and takes the calendar day in the process's local zone (TZ or the system zone). An
// unreadable timestamp or a failing localtime_r gives nullopt.
std::optional<DayKey> dayKeyOf(std::string_view timestamp) {
    const auto time = ISO8601::parse(timestamp);
    if (!time) {
        return std::nullopt;
    }
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time->time_since_epoch()).count();
    const std::time_t clock = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!::localtime_r(&clock, &local)) {
        return std::nullopt;
    }
    DayKey key;
    const int written = std::snprintf(key.text.data(), key.text.size(), "%04d-%02d-%02d",
                                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // snprintf returns the length it would have written, so a value of 16 or more means the key
    // was cut off.
    if (written <= 0 || written >= static_cast<int>(key.text.size())) {
        return std::nullopt;
    }
    key.length = written;
    return key;
}

// Space plus tab, line feed, vertical tab, form feed and carriage return, the range '\t' to '\r',
// with no dependence on the C locale.
bool isAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Trimmed of white space and line breaks and lower-cased; the rare non-ASCII
// model name goes through ICU so that the Unicode rules apply to it too.
void normalizeModel(std::string_view raw, std::string& out) {
    // A single byte of 0x80 or above sends the whole name down the ICU path.
    bool ascii = true;
    for (const char c : raw) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::size_t begin = 0;
        std::size_t end = raw.size();
        while (begin < end && isAsciiSpace(static_cast<unsigned char>(raw[begin]))) {
            ++begin;
        }
        while (end > begin && isAsciiSpace(static_cast<unsigned char>(raw[end - 1]))) {
            --end;
        }
        // assign reuses the capacity of out, which is the reused model buffer of SessionState.
        out.assign(raw.substr(begin, end - begin));
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return;
    }
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(raw.data(), static_cast<int32_t>(raw.size())));
    int32_t begin = 0;
    int32_t end = text.length();
    // moveIndex32 steps by whole code points, so a surrogate pair is never split while trimming.
    while (begin < end && u_isUWhiteSpace(text.char32At(begin))) {
        begin = text.moveIndex32(begin, 1);
    }
    while (end > begin) {
        const int32_t previous = text.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(text.char32At(previous))) {
            break;
        }
        end = previous;
    }
    icu::UnicodeString trimmed(text, begin, end - begin);
    // The root locale keeps language-specific casing rules, such as Turkish dotted i, out of model
    // names.
    trimmed.toLower(icu::Locale::getRoot());
    out.clear();
    trimmed.toUTF8String(out);
}

// The members of one line that the import reads. Views point into the
// parser's buffers and live until the next line is parsed.
struct LineFields {
    // A member present with a non-string value resets its optional to nullopt; when a key repeats,
    // the last occurrence wins.
    std::optional<std::string_view> type;
    std::optional<std::string_view> timestamp;
    std::optional<std::string_view> sessionId;
    std::optional<std::string_view> requestSessionId;
    std::optional<std::string_view> cwd;
    std::optional<std::string_view> aiTitle;
    bool hasMessage = false;
    std::optional<std::string_view> messageId;
    std::optional<std::string_view> model;
    bool hasUsage = false;
    // Counts stay zero when absent or not numbers; readCount sets them.
    std::int64_t input = 0;
    std::int64_t cacheRead = 0;
    std::int64_t cacheCreation = 0;
    std::int64_t output = 0;
    std::int64_t ephemeral5m = 0;
    std::int64_t ephemeral1h = 0;
};

// Each reader returns false when the JSON turns out to be malformed; a value
// of an unexpected type is not an error, it only counts as missing.
bool readString(od::value value, std::optional<std::string_view>& out) {
    od::json_type type;
    // simdjson's get returns an error code, which is true on failure, so a non-zero result means
    // malformed JSON.
    if (value.type().get(type)) {
        return false;
    }
    if (type != od::json_type::string) {
        out.reset();
        return true;
    }
    std::string_view text;
    if (value.get_string().get(text)) {
        return false;
    }
    out = text;
    return true;
}

// A count out of range makes the usage, and so the line, invalid.
bool readCount(od::value value, std::int64_t& out) {
    // A count that is present but not a number, such as "12" as a string, becomes zero and leaves
    // the line valid.
    od::json_type type;
    if (value.type().get(type)) {
        return false;
    }
    out = 0;
    if (type == od::json_type::number) {
        // int64 is the public reader defined below; a number it cannot read counts as zero before
        // the range check.
        out = int64(value).value_or(0);
        return isValidTokenCount(out);
    }
    return true;
}

// Stops at the first error in iterating the object or unescaping a key, or at the first false from
// the handler; the result is false in each of those cases.
template <typename Handler> bool forEachField(od::object object, Handler&& handler) {
    for (auto result : object) {
        od::field field;
        std::string_view key;
        if (std::move(result).get(field) || field.unescaped_key().get(key)) {
            return false;
        }
        if (!handler(key, field.value())) {
            return false;
        }
    }
    return true;
}

// False only when the type cannot be read or an object fails to open; a value of another type sets
// isObject false and still succeeds.
bool readObject(od::value value, bool& isObject, od::object& object) {
    od::json_type type;
    if (value.type().get(type)) {
        return false;
    }
    isObject = type == od::json_type::object;
    return !isObject || !value.get_object().get(object);
}

bool readCacheCreation(od::value value, LineFields& fields) {
    bool isObject = false;
    od::object object;
    if (!readObject(value, isObject, object)) {
        return false;
    }
    // Both breakdown counts are reset first, so a non-object cache_creation gives zeros and a
    // repeated key replaces the earlier breakdown.
    fields.ephemeral5m = 0;
    fields.ephemeral1h = 0;
    if (!isObject) {
        return true;
    }
    return forEachField(object, [&](std::string_view key, od::value member) {
        if (key == "ephemeral_5m_input_tokens") {
            return readCount(member, fields.ephemeral5m);
        }
        if (key == "ephemeral_1h_input_tokens") {
            return readCount(member, fields.ephemeral1h);
        }
        return true;
    });
}

bool readUsage(od::value value, LineFields& fields) {
    od::object object;
    // hasUsage records whether usage was an object; apply needs it to be true before it makes an
    // event.
    if (!readObject(value, fields.hasUsage, object)) {
        return false;
    }
    if (!fields.hasUsage) {
        return true;
    }
    return forEachField(object, [&](std::string_view key, od::value member) {
        if (key == "input_tokens") {
            return readCount(member, fields.input);
        }
        if (key == "cache_read_input_tokens") {
            return readCount(member, fields.cacheRead);
        }
        if (key == "cache_creation_input_tokens") {
            return readCount(member, fields.cacheCreation);
        }
        if (key == "output_tokens") {
            return readCount(member, fields.output);
        }
        if (key == "cache_creation") {
            return readCacheCreation(member, fields);
        }
        return true;
    });
}

bool readMessage(od::value value, LineFields& fields) {
    od::object object;
    // A message that is not an object leaves hasMessage false, and apply then makes no event from
    // the line.
    if (!readObject(value, fields.hasMessage, object)) {
        return false;
    }
    if (!fields.hasMessage) {
        return true;
    }
    return forEachField(object, [&](std::string_view key, od::value member) {
        if (key == "id") {
            return readString(member, fields.messageId);
        }
        if (key == "model") {
            return readString(member, fields.model);
        }
        if (key == "usage") {
            return readUsage(member, fields);
        }
        return true;
    });
}

// Parses one line in place. False when it is not one well-formed JSON object.
bool readLine(od::parser& parser, std::string_view line, LineFields& fields) {
    // simdjson reads up to padding bytes past the end of the input, so the line's buffer must keep
    // LineReader::padding readable bytes after it.
    const simdjson::padded_string_view input(line.data(), line.size(), line.size() + LineReader::padding);
    od::document document;
    od::object object;
    // An array or scalar line fails here and counts as malformed.
    if (parser.iterate(input).get(document) || document.get_object().get(object)) {
        return false;
    }
    const bool wellFormed = forEachField(object, [&](std::string_view key, od::value member) {
        if (key == "type") {
            return readString(member, fields.type);
        }
        if (key == "timestamp") {
            return readString(member, fields.timestamp);
        }
        if (key == "sessionId") {
            return readString(member, fields.sessionId);
        }
        if (key == "requestSessionId") {
            return readString(member, fields.requestSessionId);
        }
        if (key == "cwd") {
            return readString(member, fields.cwd);
        }
        if (key == "aiTitle") {
            return readString(member, fields.aiTitle);
        }
        if (key == "message") {
            return readMessage(member, fields);
        }
        return true;
    });
    return wellFormed;
}

// is_transparent with std::equal_to<> lets indexOfMessage.find take a string_view without building
// a std::string.
struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The events of one parse with the day key of each, and the index of every
// message id among them.
class EventList {
public:
    std::vector<ClaudeUsageEvent> events;
    // days runs parallel to events: days[i] is the local day of events[i], and append grows both
    // together.
    std::vector<std::optional<DayKey>> days;
    // emplace does not overwrite, so an id maps to the index of the first event appended with it.
    std::unordered_map<std::string, std::size_t, TransparentHash, std::equal_to<>> indexOfMessage;

    void append(ClaudeUsageEvent event, const std::optional<DayKey>& day) {
        if (event.messageId) {
            indexOfMessage.emplace(*event.messageId, events.size());
        }
        events.push_back(std::move(event));
        days.push_back(day);
    }
};

// A snapshot read from one line, before it is known whether it is kept.
struct Snapshot {
    std::string_view timestamp;
    std::string_view modelId;
    ClaudeUsageTokenCounts counts;
    std::optional<std::string_view> messageId;
    std::optional<std::string_view> requestSessionId;

    // Copies every view into owned strings, since the views point into buffers that the next line
    // overwrites.
    ClaudeUsageEvent event() const {
        ClaudeUsageEvent result;
        result.timestamp.assign(timestamp);
        result.modelId.assign(modelId);
        result.setCounts(counts);
        if (messageId) {
            result.messageId.emplace(*messageId);
        }
        if (requestSessionId) {
            result.requestSessionId.emplace(*requestSessionId);
        }
        return result;
    }
};

// Builds the event for tokens a message gained on a later local day. Its id is base +
// dayDeltaMarker + day. The growth is the snapshot's counts minus the counts of events with the
// base id or any delta id on other days. Example: message m logged with 100 tokens on day A, then
// a snapshot of 150 cumulative tokens on day B, gives prior 100 and a delta event for day B of 50.
template <typename DayOfEvent>
std::optional<ClaudeUsageEvent>
dayDelta(const std::vector<ClaudeUsageEvent>& existing, DayOfEvent&& dayOfEvent, std::string_view base,
         const ClaudeUsageEvent& snapshot, const std::optional<DayKey>& snapshotDay) {
    // A snapshot with no readable day gives nothing, and merge then drops it.
    if (!snapshotDay) {
        return std::nullopt;
    }
    std::string deltaId;
    deltaId.reserve(base.size() + dayDeltaMarker.size() + snapshotDay->view().size());
    deltaId.append(base).append(dayDeltaMarker);
    const std::size_t prefixLength = deltaId.size();
    deltaId.append(snapshotDay->view());
    const std::string_view prefix(deltaId.data(), prefixLength);

    ClaudeUsageTokenCounts prior;
    for (std::size_t i = 0; i < existing.size(); ++i) {
        const auto& id = existing[i].messageId;
        // Skips events whose id is neither the base itself nor starts with the base and marker.
        if (!id || (*id != base && std::string_view(*id).substr(0, prefix.size()) != prefix)) {
            continue;
        }
        const std::optional<DayKey> day = dayOfEvent(i);
        if (!day || !(*day == *snapshotDay)) {
            prior = prior.adding(existing[i].counts());
        }
    }
    const ClaudeUsageTokenCounts growth = snapshot.counts().subtracting(prior);
    // No growth over earlier days means no event.
    if (growth.allZero()) {
        return std::nullopt;
    }
    ClaudeUsageEvent candidate;
    candidate.timestamp = snapshot.timestamp;
    candidate.modelId = snapshot.modelId;
    candidate.setCounts(growth);
    candidate.messageId = std::move(deltaId);
    candidate.requestSessionId = snapshot.requestSessionId;
    // A day's growth only ever grows.
    for (const ClaudeUsageEvent& event : existing) {
        if (event.messageId == candidate.messageId && event.total() > candidate.total()) {
            return event;
        }
    }
    return candidate;
}

// Folds one snapshot into the list. Snapshots without an id, or with an id not seen before, are
// appended. A repeated id on the same day, or where either day is unknown, keeps the larger total.
// A repeated id on a different known day becomes a day-delta event.
void merge(EventList& list, const Snapshot& snapshot) {
    const std::optional<DayKey> snapshotDay = dayKeyOf(snapshot.timestamp);
    if (!snapshot.messageId) {
        list.append(snapshot.event(), snapshotDay);
        return;
    }
    const auto found = list.indexOfMessage.find(*snapshot.messageId);
    if (found == list.indexOfMessage.end()) {
        list.append(snapshot.event(), snapshotDay);
        return;
    }
    const std::size_t index = found->second;
    const std::optional<DayKey>& existingDay = list.days[index];
    // Compares against the day of the first event stored under the id, which the same-day branch
    // below keeps current.
    if (existingDay && snapshotDay && !(*existingDay == *snapshotDay)) {
        auto delta = dayDelta(
            list.events, [&](std::size_t i) { return list.days[i]; }, *snapshot.messageId, snapshot.event(),
            snapshotDay);
        if (!delta) {
            return;
        }
        // A delta for that day already in the list is replaced in place; otherwise it is appended
        // and indexed under its own id.
        const auto deltaIndex = list.indexOfMessage.find(*delta->messageId);
        if (deltaIndex != list.indexOfMessage.end()) {
            list.events[deltaIndex->second] = std::move(*delta);
            list.days[deltaIndex->second] = snapshotDay;
        } else {
            list.append(std::move(*delta), snapshotDay);
        }
        return;
    }
    ClaudeUsageEvent& existing = list.events[index];
    // Snapshots of one message repeat with growing counts, so the larger total wins; on a tie the
    // later snapshot's time and model are taken.
    if (snapshot.counts.total() >= existing.total()) {
        // Assigned in place: the strings keep their storage.
        existing.timestamp.assign(snapshot.timestamp);
        existing.modelId.assign(snapshot.modelId);
        existing.setCounts(snapshot.counts);
        list.days[index] = snapshotDay;
    }
    // The request session id comes from the first snapshot that carries one.
    if (snapshot.requestSessionId && !existing.requestSessionId) {
        existing.requestSessionId.emplace(*snapshot.requestSessionId);
    }
}

// What the lines read so far have established.
struct SessionState {
    // sessionId, cwd and title hold the first values seen, startedAt the first readable time and
    // updatedAt the last readable time.
    std::optional<std::string> sessionId;
    std::optional<std::string> title;
    std::optional<std::string> cwd;
    std::optional<std::string> startedAt;
    std::string updatedAt;
    bool hasUpdatedAt = false;
    std::string lastModelId;
    bool hasLastModelId = false;
    EventList events;
    // Reused from line to line.
    std::string model;
    std::string eventTime;
    std::string lineTime;
};

// Returns false for a line that counts as broken.
bool apply(const LineFields& fields, bool lineTerminated, SessionState& state) {
    // The session id and time are taken before the type checks, so every well-formed line counts
    // toward them.
    if (!state.sessionId && fields.sessionId) {
        state.sessionId.emplace(*fields.sessionId);
    }
    if (fields.timestamp) {
        StoredTime::assignNormalised(*fields.timestamp, state.lineTime);
        // A time that cannot be read ("yesterday") would be stored as that
        // text, which sorts after every date: the line counts as broken.
        if (!StoredTime::parse(state.lineTime)) {
            // Returning before the cwd step means a broken line's working folder is ignored, the
            // same rule headOf keeps.
            return false;
        }
        // Swapping hands the old updatedAt buffer back to lineTime, so the next line reuses its
        // storage.
        state.updatedAt.swap(state.lineTime);
        state.hasUpdatedAt = true;
        if (!state.startedAt) {
            state.startedAt = state.updatedAt;
        }
    }
    if (!state.cwd && fields.cwd && !fields.cwd->empty()) {
        state.cwd.emplace(*fields.cwd);
    }
    if (!fields.type) {
        return true;
    }
    if (!state.title && *fields.type == "ai-title" && fields.aiTitle && !fields.aiTitle->empty()) {
        state.title.emplace(*fields.aiTitle);
    }
    // Only assistant lines whose message and usage are both objects can make an event.
    if (*fields.type != "assistant" || !fields.hasMessage || !fields.hasUsage) {
        return true;
    }
    // A missing or non-string model counts as "unknown".
    const std::string_view rawModel = fields.model.value_or("unknown");
    if (rawModel == "<synthetic>") {
        return true;
    }
    // The four main counts decide emptiness; the cache breakdown alone does not make an event.
    if (fields.input == 0 && fields.cacheRead == 0 && fields.cacheCreation == 0 && fields.output == 0) {
        return true;
    }
    // An id-less event on a line without its newline is left for a later read, which sees the line
    // whole; the end offset stops before it.
    if (!lineTerminated && !fields.messageId) {
        return true;
    }
    normalizeModel(rawModel, state.model);

    Snapshot snapshot;
    snapshot.counts.inputTokens = fields.input;
    snapshot.counts.cacheReadTokens = fields.cacheRead;
    snapshot.counts.cacheCreationTokens = fields.cacheCreation;
    snapshot.counts.cacheCreation1hTokens = fields.ephemeral1h;
    // Cache writes that the breakdown does not explain count as 5-minute ones.
    const std::int64_t unexplained =
        saturatingSubtract(fields.cacheCreation, saturatingAdd(fields.ephemeral1h, fields.ephemeral5m));
    snapshot.counts.cacheCreation5mTokens =
        saturatingAdd(fields.ephemeral5m, unexplained > 0 ? unexplained : 0);
    snapshot.counts.outputTokens = fields.output;
    snapshot.messageId = fields.messageId;
    snapshot.requestSessionId = fields.requestSessionId;
    // modelId views state.model, which the next line overwrites; merge copies it into owned
    // strings before then.
    snapshot.modelId = state.model;
    if (fields.timestamp) {
        snapshot.timestamp = state.updatedAt;
    } else {
        // A line with no timestamp gets the current time, stored in eventTime so the view stays
        // valid during merge.
        state.eventTime = StoredTime::format(std::chrono::system_clock::now());
        snapshot.timestamp = state.eventTime;
    }
    merge(state.events, snapshot);
    state.lastModelId.assign(state.model);
    state.hasLastModelId = true;
    return true;
}

// The last path component after trailing slashes are dropped: "/work/app/" gives "app", "app"
// gives "app", and "/" or "///" gives "/".
std::optional<std::string> projectNameOf(const std::string& cwd) {
    std::string_view path = cwd;
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return std::string("/");
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        return std::nullopt;
    }
    return std::string(name);
}

} // namespace

// When get_number fails, the value is read again as a double and clamped. An unsigned value above
// the int64 maximum saturates, so 18446744073709551615 becomes the int64 maximum.
std::optional<std::int64_t> int64(od::value& value) {
    od::number number;
    if (value.get_number().get(number)) {
        double approximation = 0;
        if (value.get_double().get(approximation)) {
            return std::nullopt;
        }
        return clampToInt64(approximation);
    }
    switch (number.get_number_type()) {
    case od::number_type::signed_integer:
        return number.get_int64();
    case od::number_type::unsigned_integer: {
        const std::uint64_t unsignedValue = number.get_uint64();
        constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return unsignedValue > maximum ? std::numeric_limits<std::int64_t>::max()
                                       : static_cast<std::int64_t>(unsignedValue);
    }
    case od::number_type::floating_point_number:
        return clampToInt64(number.get_double());
    }
    return std::nullopt;
}

std::string canonicalTimestamp(std::string_view timestamp) {
    return StoredTime::normalised(timestamp);
}

// Same key as the day keys that merge compares, returned as an owned string.
std::optional<std::string> localDayKey(std::string_view timestamp) {
    const auto key = dayKeyOf(timestamp);
    if (!key) {
        return std::nullopt;
    }
    return std::string(key->view());
}

namespace {

// 13 hexadecimal digits of the text's 64-bit FNV-1a hash: short enough to be
// kept without an allocation in each import state the scans read.
std::string shortName(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string name(13, '0');
    // Fills from the last character, so the name is the low 52 bits of the hash as hex, most
    // significant digit first.
    for (std::size_t i = name.size(); i-- > 0; hash >>= 4) {
        name[i] = digits[hash & 0xf];
    }
    return name;
}

} // namespace

// Names the zone used for day keys. TZ is read at each call and hashed with its value. Otherwise
// the name hashes the resolved /etc/localtime path, its size and its modification time. That name
// is computed once per process.
std::string dayZone() {
    if (const char* variable = std::getenv("TZ")) {
        return shortName(std::string("TZ=") + variable);
    }
    // Never destroyed: a scan may still be writing while the process ends.
    static const std::string* const system = new std::string([] {
        std::string name = "localtime";
        std::error_code error;
        const fs::path file = fs::canonical("/etc/localtime", error);
        struct stat status {};
        // When resolution or stat fails, the name is the hash of "localtime" alone.
        if (!error && ::stat(file.c_str(), &status) == 0) {
            name += ":" + file.string() + ":" + std::to_string(status.st_size) + ":" +
                    std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
        }
        return shortName(name);
    }());
    return *system;
}

// The same id that dayDelta gives a delta event for this timestamp's day.
std::optional<std::string> dayDeltaMessageId(std::string_view baseMessageId, std::string_view timestamp) {
    const auto key = dayKeyOf(timestamp);
    if (!key) {
        return std::nullopt;
    }
    std::string id(baseMessageId);
    id.append(dayDeltaMarker).append(key->view());
    return id;
}

// Public form of dayDelta for events outside an EventList: each event's day is computed from its
// timestamp rather than from a kept list.
std::optional<ClaudeUsageEvent> dayDeltaEvent(const std::vector<ClaudeUsageEvent>& existingEvents,
                                              std::string_view baseMessageId,
                                              const ClaudeUsageEvent& snapshot) {
    return dayDelta(
        existingEvents, [&](std::size_t i) { return dayKeyOf(existingEvents[i].timestamp); }, baseMessageId,
        snapshot, dayKeyOf(snapshot.timestamp));
}

namespace {

// What a read of the whole log takes from its first lines and a read from an
// offset does not see: the first session id and the first working folder.
struct LogHead {
    std::optional<std::string> sessionId;
    std::optional<std::string> cwd;
};

// The head of the log's first `length` bytes, read line by line until both
// are found. A working folder counts only on a line the whole read uses
// (one whose time, when it has one, can be read), as there.
LogHead headOf(od::parser& parser, int fd, std::int64_t length) {
    LineReader reader(fd);
    // Stops at the read offset, so only the part of the log before it is searched.
    reader.limitTo(length);
    LogHead head;
    std::string time;
    while (const std::optional<std::string_view> line = reader.next()) {
        LineFields fields;
        // Malformed lines are skipped here without counting; they belong to the earlier read that
        // covered them.
        if (line->empty() || !readLine(parser, *line, fields)) {
            continue;
        }
        if (!head.sessionId && fields.sessionId) {
            head.sessionId.emplace(*fields.sessionId);
        }
        if (!head.cwd && fields.cwd && !fields.cwd->empty()) {
            if (fields.timestamp) {
                StoredTime::assignNormalised(*fields.timestamp, time);
            }
            if (!fields.timestamp || StoredTime::parse(time)) {
                head.cwd.emplace(*fields.cwd);
            }
        }
        if (head.sessionId && head.cwd) {
            break;
        }
    }
    return head;
}

} // namespace

Output parse(const fs::path& file, std::int64_t fromOffset) {
    const LogFile log(file);
    // A negative offset reads from the start.
    const std::int64_t start = fromOffset > 0 ? fromOffset : 0;

    // One parser per thread: its buffers grow to the longest line once and
    // are reused for every later line and file.
    thread_local od::parser parser;
    SessionState state;
    LogHead head;
    if (start > 0) {
        // What is read from an offset belongs to the session of the whole
        // log, so that a later read of the whole log (a replaced or cut
        // file) finds its rows under the same session and replaces them;
        // and it names the log's first working folder, as that read does,
        // though a resumed session's later lines name the folder it was
        // resumed from.
        head = headOf(parser, log.fd(), start);
        state.sessionId = std::move(head.sessionId);
    }
    // The seek follows headOf, which reads through the same descriptor.
    if (start > 0 && ::lseek(log.fd(), static_cast<off_t>(start), SEEK_SET) < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot seek in the file");
    }
    std::int64_t brokenLines = 0;
    LineReader reader(log.fd());
    reader.limitTo(log.size() > start ? log.size() - start : 0);
    while (const std::optional<std::string_view> line = reader.next()) {
        if (line->empty()) {
            continue;
        }
        LineFields fields;
        const bool terminated = reader.lastLineEndedWithNewline();
        // apply runs only on well-formed lines.
        const bool used = readLine(parser, *line, fields) && apply(fields, terminated, state);
        // A last line still being written is read again once it is whole.
        if (!used && terminated) {
            ++brokenLines;
        }
    }
    // terminatedBytes covers only lines that ended with a newline, so an unfinished last line lies
    // past the offset.
    const std::int64_t offset = saturatingAdd(start, reader.terminatedBytes());

    Output output;
    output.endOffset = offset;
    // Lines the reader itself skipped count as broken too.
    output.brokenLines = saturatingAdd(brokenLines, reader.skippedLines());
    output.identity = log.identity();
    // With no events, title or folder there is no session, but the offset and broken-line count
    // still advance.
    if (state.events.events.empty() && !state.title && !state.cwd) {
        return output;
    }
    ParsedClaudeSession session;
    // Without a session id in the log, the file name without its extension stands in.
    session.sessionId = state.sessionId ? *state.sessionId : file.stem().string();
    session.title = std::move(state.title);
    // On a read from an offset, the head's working folder wins over one seen after the offset.
    session.cwd = head.cwd ? std::move(head.cwd) : std::move(state.cwd);
    if (session.cwd) {
        session.projectName = projectNameOf(*session.cwd);
    }
    session.startedAt = std::move(state.startedAt);
    if (state.hasUpdatedAt) {
        session.updatedAt = std::move(state.updatedAt);
    }
    if (state.hasLastModelId) {
        session.lastModelId = std::move(state.lastModelId);
    }
    session.events = std::move(state.events.events);
    output.session = std::move(session);
    return output;
}

} // namespace tb::ClaudeRolloutParser
