/*
 * Recognises rate-limit failures in error text and pulls out the wait they name. probeText picks
 * the text to search from an exception. isRateLimitText looks for the phrases in a lowered copy
 * and for a standalone 429 in the text as given. retryAfterSeconds tries each matcher at every
 * offset of the text's head; the matchers compare in place, ignoring case, and copy nothing until
 * a number is found.
 */
#include "services/ratelimits/RateLimitErrorSigns.h"

#include "services/appserver/AppServerClient.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tb::RateLimitErrorSigns {

namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool hasStandalone429(std::string_view text) {
    // Every occurrence is tried, so "14290, status 429" still matches on its second one; "HTTP
    // 429:" matches, while "4290" and "1429" alone do not.
    for (auto at = text.find("429"); at != std::string_view::npos; at = text.find("429", at + 1)) {
        bool digitBefore = at > 0 && isDigit(text[at - 1]);
        bool digitAfter = at + 3 < text.size() && isDigit(text[at + 3]);
        if (!digitBefore && !digitAfter) {
            return true;
        }
    }
    return false;
}

bool isLetterNoCase(char c, char lower) {
    return std::tolower(static_cast<unsigned char>(c)) == lower;
}

// Whether `word` (lower case) stands at `at`, in any letter case.
bool wordAt(std::string_view text, std::size_t at, std::string_view word) {
    // Refuses both an offset past the end and a word longer than what remains, so callers may pass
    // offsets built by adding lengths without checking them first.
    if (at > text.size() || text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (!isLetterNoCase(text[at + i], word[i])) {
            return false;
        }
    }
    return true;
}

// Digits, then optionally a point and more digits, starting at `at`.
std::optional<std::string_view> numberAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    if (end == at) {
        return std::nullopt;
    }
    // A point is taken only when a digit follows it, so "12." yields "12" and "12.5x" yields
    // "12.5".
    if (end + 1 < text.size() && text[end] == '.' && isDigit(text[end + 1])) {
        end += 2;
        while (end < text.size() && isDigit(text[end])) {
            ++end;
        }
    }
    return text.substr(at, end - at);
}

// "retry", an optional "-" or " ", "after", one or more of ":= ", a number.
std::optional<std::string_view> retryAfterHeaderAt(std::string_view text, std::size_t at) {
    if (!wordAt(text, at, "retry")) {
        return std::nullopt;
    }
    std::size_t next = at + 5;
    if (next < text.size() && (text[next] == '-' || text[next] == ' ')) {
        ++next;
    }
    if (!wordAt(text, next, "after")) {
        return std::nullopt;
    }
    next += 5;
    const std::size_t separators = next;
    while (next < text.size() && (text[next] == ':' || text[next] == '=' || text[next] == ' ')) {
        ++next;
    }
    // At least one separator is required, so "retry-after120" is refused while "Retry-After: 120"
    // gives "120".
    if (next == separators) {
        return std::nullopt;
    }
    return numberAt(text, next);
}

// "retry in ", an optional "~", a number and "s".
std::optional<std::string_view> retryInSecondsAt(std::string_view text, std::size_t at) {
    if (!wordAt(text, at, "retry in ")) {
        return std::nullopt;
    }
    std::size_t next = at + 9;
    if (next < text.size() && text[next] == '~') {
        ++next;
    }
    auto number = numberAt(text, next);
    // The unit must follow the number directly: "retry in ~12.5s" gives "12.5", but "retry in 12
    // s" is refused.
    if (!number || !wordAt(text, next + number->size(), "s")) {
        return std::nullopt;
    }
    return number;
}

} // namespace

// Only an RPC error that carries its rpc part gives its message; any other ClientError kind, and
// any other exception, falls back to what().
std::string probeText(const std::exception& error) {
    if (const auto* client = dynamic_cast<const AppServerClient::ClientError*>(&error);
        client && client->kind() == AppServerClient::ClientError::Kind::rpcError && client->rpc()) {
        return client->rpc()->message;
    }
    return error.what();
}

bool isRateLimitText(std::string_view text) {
    // The phrases are searched in a lowered copy; the 429 check reads the original text, since
    // digits have no case.
    std::string lower = lowered(text);
    return lower.find("too many requests") != std::string::npos ||
           lower.find("rate-limited") != std::string::npos ||
           lower.find("rate limited") != std::string::npos || hasStandalone429(text);
}

std::optional<double> retryAfterSeconds(std::string_view text) {
    // The text comes from outside and may be huge: only its start is read,
    // by a scanner that keeps no state per character.
    const std::string_view head = text.substr(0, examinedBytes);
    // The forms are the outer loop, so a header form anywhere in the head wins over an earlier
    // "retry in" form.
    for (auto form : {retryAfterHeaderAt, retryInSecondsAt}) {
        for (std::size_t at = 0; at < head.size(); ++at) {
            if (auto number = form(head, at)) {
                // strtod gives infinity rather than failing on a huge number.
                return std::strtod(std::string(*number).c_str(), nullptr);
            }
        }
    }
    return std::nullopt;
}

} // namespace tb::RateLimitErrorSigns
