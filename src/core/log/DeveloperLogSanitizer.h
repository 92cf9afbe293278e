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

// The same labels and the other names a credential goes by ("token",
// "password", "client_secret", "cookie", with any prefix such as "db_" or
// "x-") as quoted JSON members, as they appear when an error echoes a reply
// body: {"access_token": "…"}. The value runs to its closing quote, over
// escaped characters, or to the end of a cut-off text. Written as an unrolled
// loop: the matcher keeps no state per plain character.
inline constexpr std::string_view jsonMemberPattern =
    R"re((?i)("(?:[a-z0-9]+[_-])*(?:api[_-]?key|access[_-]?token|refresh[_-]?token|id[_-]?token|session[_-]?token|auth[_-]?token|__cf_chl_[A-Za-z0-9_]+|cf_clearance|authorization|token|password|passwd|secret|cookie)"\s*:\s*")[^"\\]*(?:\\.[^"\\]*)*)re";

// The same members inside a JSON string, their quotes escaped, as when an
// error message carries a reply body: {\"access_token\": \"…\"}. The value
// runs to the next escaped quote.
inline constexpr std::string_view escapedJsonMemberPattern =
    R"re((?i)(\\"(?:[a-z0-9]+[_-])*(?:api[_-]?key|access[_-]?token|refresh[_-]?token|id[_-]?token|session[_-]?token|auth[_-]?token|__cf_chl_[A-Za-z0-9_]+|cf_clearance|authorization|token|password|passwd|secret|cookie)\\"\s*:\s*\\")[^"\\]*(?:\\(?!")[^"\\]*)*)re";

// Token-shaped strings with no label before them, as a service may echo them
// in an error's text: Anthropic keys and OAuth tokens ("sk-ant-oat01-…"),
// other "sk-" keys, GitHub tokens ("ghp_…", "github_pat_…") and JSON web
// tokens.
inline constexpr std::string_view tokenShapePattern =
    R"re(()(?<![A-Za-z0-9_-])(?:sk-ant-[A-Za-z0-9_-]{8,}|sk-(?:proj-)?[A-Za-z0-9_-]{20,}|gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}|eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}))re";

// "Bearer <token>" without a header name, in free text or URL-encoded
// ("Bearer%20…"). Only a token-like value is hidden (one with a digit, or of
// 20 characters or more), so "Bearer token missing" reads as it stands.
inline constexpr std::string_view bearerPattern =
    R"re((?i)(\bbearer(?:\s+|%20|\+))(?=[A-Za-z0-9._~+/=%-]{20}|[A-Za-z0-9._~+/=%-]*[0-9])[A-Za-z0-9._~+/=-]*(?:%(?!26)[0-9A-Fa-f]{2}[A-Za-z0-9._~+/=-]*)*)re";

// Labels the token pattern leaves to this one: the labelled tokens
// URL-encoded ("access_token%3D…"), "password", "secret" and
// "client_secret" (with ":" or "="), and the bare query parameters "key="
// and "token=" ("?key=…"), also after an encoded "?" or "&". The value
// stops at "&" and at its encoded "%26".
inline constexpr std::string_view credentialLabelPattern =
    R"re((?i)((?:(?<![A-Za-z0-9])|(?<=%3F|%26))(?:(?:api[_-]?key|access[_-]?token|refresh[_-]?token|id[_-]?token|session[_-]?token|auth[_-]?token|authorization)%3[AD](?:%20)*(?:bearer(?:%20|\+)+)?|(?:client[_-]?secret|secret|password|passwd)\s*(?:[:=]|%3[AD])\s*|(?:key|token)(?:=|%3D)))(?=[^\s"'&,;<>])[^\s"'&,;<>%]*(?:%(?!26)[0-9A-Fa-f]{2}[^\s"'&,;<>%]*)*)re";

// A Cookie or Set-Cookie header: every cookie in it, to the end of the line.
inline constexpr std::string_view cookieHeaderPattern =
    R"re((?i)((?<![A-Za-z0-9-])(?:set-)?cookie\s*:\s*)[^\r\n"'<>]+)re";

// The password of a URL's user part: "https://user:<redacted>@host".
inline constexpr std::string_view urlPasswordPattern =
    R"re((?i)(\b[a-z][a-z0-9+.-]*://[^\s/?#@:"'<>]*:)[^\s/?#@"'<>]+(?=@))re";

inline constexpr std::size_t maxCharacters = 2048;

// The redactions above, in order, without the length cap. Should a pass fail
// (a value too intricate for the matcher), the whole text is "<redacted>".
std::string redact(std::string_view text);

// Every occurrence of each of `secrets` (the tokens a request carried) becomes
// "<redacted>", wherever it stands; then the redactions above.
std::string redact(std::string_view text, const std::vector<std::string>& secrets);

// Redacts, then caps the text at 2048 user-perceived characters, adding
// "...[truncated; original_chars=N]" when it was longer.
std::string sanitize(std::string_view text);

} // namespace DeveloperLogSanitizer
} // namespace tb
