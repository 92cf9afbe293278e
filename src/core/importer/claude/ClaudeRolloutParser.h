#pragma once

#include "core/importer/claude/ParsedClaudeSession.h"
#include "core/storage/FileIdentity.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// Reads one Claude Code project log (JSON Lines) from a byte offset onward
// into a session with one usage event per assistant message. Stateless apart
// from reading the file; it never prices and never writes to the database.
namespace ClaudeRolloutParser {

// Marks a message id as a day's growth of that message.
inline constexpr std::string_view dayDeltaMarker = "#tallybrook-day-delta:";

struct Output {
    // Absent when the range read held no usage event, no title and no cwd.
    std::optional<ParsedClaudeSession> session;
    // Just past the last line read that ended with a line feed: where the
    // next read of a growing file continues.
    std::int64_t endOffset = 0;
    // The file that was read, kept with its import state.
    FileIdentity identity;
    // Whole lines read but not used: not a JSON object, a count out of
    // range, a time that cannot be read, or longer than any line is read.
    std::int64_t brokenLines = 0;
};

// Reads `file` from `fromOffset` (0 or less: from the start) to its size at
// opening. Throws std::system_error when the file cannot be opened, is not a
// regular file or cannot be positioned.
//
// A last line without a line feed yet is parsed, but the offset stops before
// it, so the next read takes it again once it is whole. Usage without a
// message id on such a line is therefore left for that next read: it would
// otherwise be counted twice, since nothing can match it up later.
Output parse(const std::filesystem::path& file, std::int64_t fromOffset);

// The local calendar day ("%04d-%02d-%02d", in the process's time zone) of an
// ISO 8601 time; nothing when the text does not parse.
std::optional<std::string> localDayKey(std::string_view timestamp);

// Names the time zone the local day keys are taken in, as a short hash of
// the TZ variable when it is set, else of the system's zone file as the
// process found it (its target, size and modification time), which the C
// library reads once. Two names differ whenever the zones may split a day
// differently.
std::string dayZone();

// "<base>#tallybrook-day-delta:<local day of timestamp>".
std::optional<std::string> dayDeltaMessageId(std::string_view baseMessageId, std::string_view timestamp);

// The growth of message `baseMessageId` on the snapshot's local day: the
// snapshot minus what the message's events of other days already hold. When
// `existingEvents` already holds a larger event for that day, that event;
// nothing when there is no growth.
std::optional<ClaudeUsageEvent> dayDeltaEvent(const std::vector<ClaudeUsageEvent>& existingEvents,
                                              std::string_view baseMessageId,
                                              const ClaudeUsageEvent& snapshot);

// A JSON number as a token count: integral values unchanged, fractions
// truncated toward zero, values beyond the 64-bit range clamped; nothing for
// any other JSON type.
std::optional<std::int64_t> int64(simdjson::ondemand::value& value);

// A time copied from a log in the one stored form: the fractional UTC form
// byte for byte, any other parseable form rewritten into it (stored times are
// compared as text), anything unparseable kept as written.
std::string canonicalTimestamp(std::string_view timestamp);

} // namespace ClaudeRolloutParser
} // namespace tb
