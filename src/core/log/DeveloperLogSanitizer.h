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

// "authorization: Bearer …" / "authorization=…" (also inside
// "Proxy-Authorization"): the label and an authorization scheme word stay,
// every credential after them is hidden, a token or a list of parameters as
// Digest sends it. The value runs across "&".
inline constexpr std::string_view authorizationPattern =
    R"re((?i)(authorization\s*[:=]\s*(?:(?:basic|bearer|digest|dpop|gnap|hoba|mutual|negotiate|ntlm|oauth|privatetoken|scram-sha-1|scram-sha-256|vapid|aws4-hmac-sha256|token|key)\s+)?)(?:[a-z0-9_-]+=(?:"[^"\\\r\n]*"|[^\s"',;<>]*)(?:\s*,\s*[a-z0-9_-]+=(?:"[^"\\\r\n]*"|[^\s"',;<>]*))*|[^\s"',;<>]+))re";

// "access_token=…" and its kin: the value stops at "&".
inline constexpr std::string_view tokenPattern =
    R"re((?i)((?:api[_-]?key|access[_-]?token|refresh[_-]?token|id[_-]?token|session[_-]?token|auth[_-]?token|__cf_chl_[A-Za-z0-9_]+|cf_clearance)\s*[:=]\s*)[^\s"'&,;<>]+)re";

// The names a secret goes by, with any prefix ("db_", "x-", "client",
// "nextPage"): the labels of the token pattern, "session_id", "private_key",
// "authorization", "token", "password", "secret", "cookie".
#define TB_SECRET_NAMES                                                                                      \
    R"re((?:[a-z0-9_-]*?(?:api[_-]?key|access[_-]?token|refresh[_-]?token|id[_-]?token|session[_-]?token|auth[_-]?token|session[_-]?id|private[_-]?key|authorization|token|password|passwd|secret|cookie)|__cf_chl_[A-Za-z0-9_]+|cf_clearance))re"

// A secret's name in any quoting (none, single or double quotes) with ":" or
// "=", then a value in double quotes: {"access_token": "…"} as JSON has it,
// clientSecret="…" as a program prints it. The value runs to its closing
// quote, over escaped characters, or to the end of a cut-off text. Written
// as an unrolled loop: the matcher keeps no state per plain character.
inline constexpr std::string_view jsonMemberPattern =
    R"re((?i)((?<![A-Za-z0-9_-])["']?)re" TB_SECRET_NAMES R"re(["']?\s*[:=]\s*")[^"\\]*(?:\\.[^"\\]*)*)re";

// The same with the value in single quotes, as Node and Python print objects:
// { access_token: '…' }, {'id_token': '…'}, 'x-api-key': '…', cookie: '…'.
inline constexpr std::string_view singleQuotedMemberPattern =
    R"re((?i)((?<![A-Za-z0-9_-])["']?)re" TB_SECRET_NAMES R"re(["']?\s*[:=]\s*')[^'\\]*(?:\\.[^'\\]*)*)re";

// The same members inside a JSON string, their quotes escaped, as when an
// error message carries a reply body: {\"access_token\": \"…\"}. The value
// runs to the next escaped quote.
inline constexpr std::string_view escapedJsonMemberPattern =
    R"re((?i)(\\")re" TB_SECRET_NAMES R"re(\\"\s*:\s*\\")[^"\\]*(?:\\(?!")[^"\\]*)*)re";

#undef TB_SECRET_NAMES

// Token-shaped strings with no label before them, as a service may echo them
// in an error's text: Anthropic keys and OAuth tokens ("sk-ant-oat01-…"),
// other "sk-" keys, GitHub tokens ("ghp_…", "github_pat_…") and JSON web
// tokens.
inline constexpr std::string_view tokenShapePattern =
    R"re(()(?<![A-Za-z0-9_-])(?:sk-ant-[A-Za-z0-9_-]{8,}|sk-(?:proj-)?[A-Za-z0-9_-]{20,}|gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}|eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}))re";

// "Bearer <token>" without a header name, in free text or URL-encoded
// ("Bearer%20…"). Only a token-like value is hidden (one with a digit, one of
// 20 characters or more, or dotted parts as a web token has them), so
// "Bearer token missing" reads as it stands.
inline constexpr std::string_view bearerPattern =
    R"re((?i)(\bbearer(?:\s+|%20|\+))(?=[A-Za-z0-9._~+/=%-]{20}|[A-Za-z0-9._~+/=%-]*[0-9]|[A-Za-z0-9_~+/=-]+\.[A-Za-z0-9_-])[A-Za-z0-9._~+/=-]*(?:%(?!26)[0-9A-Fa-f]{2}[A-Za-z0-9._~+/=-]*)*)re";

// "Basic <credentials>" without a header name: a base64 run of eight
// characters or more that holds a digit, "+", "/", "=" or a lower-case letter
// before an upper-case one, so "Basic authentication failed" stays.
inline constexpr std::string_view basicPattern =
    R"re(((?<![A-Za-z0-9_-])(?i:basic)(?:\s+|%20|\+))(?=[A-Za-z0-9+/]{8,}={0,2}(?![A-Za-z0-9._~+/=-]))(?=[A-Za-z0-9+/]*(?:[0-9+/=]|[a-z][A-Z]))[A-Za-z0-9+/]+={0,2})re";

// Labels the token pattern leaves to this one: the labelled tokens
// URL-encoded ("access_token%3D…"), "password", "secret", "client_secret",
// "private_key" and "session_id" (with ":" or "="), the bare query
// parameters "key=" and "token=" ("?key=…"), also after an encoded "?" or
// "&", and the OAuth "code=" only as a query parameter (an "exit code=1"
// stays). The value stops at "&" and at its encoded "%26".
inline constexpr std::string_view credentialLabelPattern =
    R"re((?i)((?:(?<![A-Za-z0-9])|(?<=%3F|%26))(?:(?:api[_-]?key|access[_-]?token|refresh[_-]?token|id[_-]?token|session[_-]?token|auth[_-]?token|authorization)%3[AD](?:%20)*(?:bearer(?:%20|\+)+)?|(?:client[_-]?secret|secret|password|passwd|private[_-]?key|session[_-]?id)\s*(?:[:=]|%3[AD])\s*|(?:key|token)(?:=|%3D)|(?<=[?&])code=|(?<=%3F|%26)code(?:=|%3D)))(?=[^\s"'&,;<>])[^\s"'&,;<>%]*(?:%(?!26)[0-9A-Fa-f]{2}[^\s"'&,;<>%]*)*)re";

// A Cookie or Set-Cookie header: every cookie in it, to the end of the line,
// whatever it holds. It runs first, so that no other pass has cut the value
// short. A value that is one quoted string closed before ",", "}", ")" or "]"
// is a printed object's member, left to the member patterns.
inline constexpr std::string_view cookieHeaderPattern =
    R"re((?i)((?<![A-Za-z0-9-])(?:set-)?cookie[ \t]*:[ \t]*)(?!'[^'\r\n]*'[ \t]*(?:[,})\]\r\n]|$)|"[^"\r\n]*"[ \t]*(?:[,})\]\r\n]|$))(?=[^\s])[^\r\n]+)re";

// The password of a URL's user part: "https://user:<redacted>@host". The
// password may hold "@"; the host follows the last one.
inline constexpr std::string_view urlPasswordPattern =
    R"re((?i)(\b[a-z][a-z0-9+.-]*://[^\s/?#@:"'<>]*:)[^\s/?#"'<>]+(?=@[^\s/?#@"'<>]*(?:[\s/?#"'<>]|$)))re";

inline constexpr std::size_t maxCharacters = 2048;

// The redactions above, in order, without the length cap. Should a pass fail
// (a value too intricate for the matcher), the whole text is "<redacted>".
std::string redact(std::string_view text);

// Every occurrence of each of `secrets` (the tokens a request carried) becomes
// "<redacted>", wherever it stands, whatever its shape.
std::string hideValues(std::string_view text, const std::vector<std::string>& secrets);

// hideValues, then the redactions above.
std::string redact(std::string_view text, const std::vector<std::string>& secrets);

// Redacts, then caps the text at 2048 user-perceived characters, adding
// "...[truncated; original_chars=N]" when it was longer.
std::string sanitize(std::string_view text);

} // namespace DeveloperLogSanitizer
} // namespace tb
