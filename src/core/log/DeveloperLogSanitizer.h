#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// Redaction and length cap for every text that reaches a log. Labels stay
// visible, only their values become "<redacted>". Safe from any thread; the
// patterns are compiled once and shared.
namespace DeveloperLogSanitizer {

// "authorization: Bearer …" / "authorization=…": the value runs across "&".
inline constexpr std::string_view authorizationPattern =
    R"re((?i)(authorization\s*[:=]\s*(?:bearer\s+)?)[^\s"',;<>]+)re";

// "access_token=…" and its kin: the value stops at "&".
inline constexpr std::string_view tokenPattern =
    R"re((?i)((?:api[_-]?key|access[_-]?token|refresh[_-]?token|id[_-]?token|session[_-]?token|auth[_-]?token|__cf_chl_[A-Za-z0-9_]+|cf_clearance)\s*[:=]\s*)[^\s"'&,;<>]+)re";

// The same labels (and authorization) as quoted JSON members, as they appear
// when an error echoes a reply body: {"access_token": "…"}. The value runs to
// its closing quote, over escaped characters, or to the end of a cut-off text.
// Written as an unrolled loop: the matcher keeps no state per plain character.
inline constexpr std::string_view jsonMemberPattern =
    R"re((?i)("(?:api[_-]?key|access[_-]?token|refresh[_-]?token|id[_-]?token|session[_-]?token|auth[_-]?token|__cf_chl_[A-Za-z0-9_]+|cf_clearance|authorization)"\s*:\s*")[^"\\]*(?:\\.[^"\\]*)*)re";

// Token-shaped strings with no label before them, as a service may echo them
// in an error's text: Anthropic keys and OAuth tokens ("sk-ant-oat01-…"),
// other "sk-" keys, and JSON web tokens.
inline constexpr std::string_view tokenShapePattern =
    R"re(()(?<![A-Za-z0-9_-])(?:sk-ant-[A-Za-z0-9_-]{8,}|sk-(?:proj-)?[A-Za-z0-9_-]{20,}|eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}))re";

inline constexpr std::size_t maxCharacters = 2048;

// The four redactions, in order, without the length cap. Should a pass fail
// (a value too intricate for the matcher), the whole text is "<redacted>".
std::string redact(std::string_view text);

// Every occurrence of each of `secrets` (the tokens a request carried) becomes
// "<redacted>", wherever it stands; then the four redactions above.
std::string redact(std::string_view text, const std::vector<std::string>& secrets);

// Redacts, then caps the text at 2048 user-perceived characters, adding
// "...[truncated; original_chars=N]" when it was longer.
std::string sanitize(std::string_view text);

} // namespace DeveloperLogSanitizer
} // namespace tb
