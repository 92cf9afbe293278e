/*
 * Turns a failure description from the app server into the sentence the user reads. classify
 * lowers the text and checks fixed lowercase substrings in a fixed order, and the first kind that
 * matches wins. forUser picks the English or Simplified Chinese sentence for that kind from the
 * active language, and gives back the description unchanged when no pattern matched.
 */
#include "core/appserver/AppServerFailureText.h"

#include "core/l10n/Language.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace tb::AppServerFailureText {

namespace {
// The kinds classify can tell apart; other means no pattern matched, so forUser returns the
// description as given.
enum class Known { notSignedIn, notInstalled, tooOld, timedOut, ended, unreadable, other };

// Lowers byte by byte; each byte passes through unsigned char because std::tolower requires a
// value representable as unsigned char, and a negative char would break that.
std::string lowered(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// True when any piece occurs anywhere in the text; the pieces must be written in lowercase, since
// the text they are searched in is lowered first.
bool hasAny(const std::string& text, std::initializer_list<std::string_view> pieces) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](std::string_view piece) { return text.find(piece) != std::string::npos; });
}

// The order of the checks decides overlaps: "Unauthorized: method not found" matches the sign-in
// patterns first and reads as notSignedIn, never tooOld, and "failed to launch codex app-server:
// timed out" has neither "no such file" nor "not found", so it falls through to timedOut.
Known classify(std::string_view description) {
    const std::string text = lowered(description);
    if (hasAny(text, {"authentication required", "not logged in", "not signed in", "login required",
                      "unauthorized"})) {
        return Known::notSignedIn;
    }
    // No binary found, or one that is not there (any more) where it was found.
    if (hasAny(text, {"codex binary not found"}) || (text.starts_with("failed to launch codex app-server") &&
                                                     hasAny(text, {"no such file", "not found"}))) {
        return Known::notInstalled;
    }
    // The error an old version gives for a call it does not know.
    if (hasAny(text, {"rpc error -32601", "unknown variant", "method not found", "unknown method"})) {
        return Known::tooOld;
    }
    if (hasAny(text, {"did not respond in time", "timed out"})) {
        return Known::timedOut;
    }
    // The server's output ended (it exited, or closed it) before the answer.
    if (hasAny(text, {"stream ended before id="})) {
        return Known::ended;
    }
    // A reply that is not what the call returns: the decoder names the field
    // ("result.rateLimits.primary.usedPercent: expected a number").
    if (hasAny(text, {"malformed app-server response", "failed to decode response"}) ||
        ((text.starts_with("result") || text.starts_with("response")) &&
         hasAny(text, {": expected ", ": missing ", ": out of range", ": unknown "}))) {
        return Known::unreadable;
    }
    return Known::other;
}
} // namespace

// Classification and the language are both read on each call, so a change of language shows on the
// next failure without any other step.
std::string forUser(std::string_view description) {
    // Any language other than Simplified Chinese gets the English sentences.
    const bool zh = ActiveLanguage::get() == Language::simplifiedChinese;
    switch (classify(description)) {
    case Known::notSignedIn:
        return zh ? "Codex 尚未登录。请在终端中运行 codex login，然后刷新以查看实时配额。"
                  : "Codex is not signed in. Run codex login in a terminal, then refresh to see live quotas.";
    case Known::notInstalled:
        return zh ? "找不到 codex CLI。请安装它（npm install -g @openai/codex），然后刷新以查看实时配额。"
                  : "The codex CLI was not found. Install it (npm install -g @openai/codex), then refresh to "
                    "see live quotas.";
    case Known::tooOld:
        return zh ? "已安装的 codex CLI 版本过旧，无法提供实时配额。请更新它（npm install -g "
                    "@openai/codex@latest），然后刷新。"
                  : "The installed codex CLI is too old to report live quotas. Update it (npm install -g "
                    "@openai/codex@latest), then refresh.";
    case Known::timedOut:
        return zh ? "Codex 未及时响应，未能读取实时配额。下次刷新时会再试。"
                  : "Codex did not answer in time, so live quotas could not be read. The next refresh tries "
                    "again.";
    case Known::ended:
        return zh ? "Codex app server 在应答之前就结束了，未能读取实时配额。下次刷新时会再试。"
                  : "The Codex app server ended before it answered, so live quotas could not be read. The next "
                    "refresh tries again.";
    case Known::unreadable:
        return zh ? "Codex 返回的实时配额无法读取，因此没有更新。下次刷新时会再试。"
                  : "Codex sent live quotas that could not be read, so they were not updated. The next refresh "
                    "tries again.";
    case Known::other:
        break;
    }
    // Reached only for Known::other; the original text is returned with its own letter case, not
    // the lowered copy classify worked on.
    return std::string(description);
}

} // namespace tb::AppServerFailureText
