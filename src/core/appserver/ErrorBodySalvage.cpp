/*
 * Pulls a backend reply quoted inside an error message and tells whether a decoded payload holds
 * any window. extract scans bytes from the first brace after "body=", tracking string and escape
 * state to find the matching closing brace; carriesRateLimitData checks the main group and then
 * each additional one.
 */
#include "core/appserver/ErrorBodySalvage.h"

namespace tb::ErrorBodySalvage {

std::optional<std::string> extract(std::string_view message) {
    auto marker = message.find("body=");
    if (marker == std::string_view::npos) {
        return std::nullopt;
    }
    // The search starts just past the five characters of "body=", so text between the marker and
    // the brace is skipped.
    auto start = message.find('{', marker + 5);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    // Bytes suffice: in UTF-8 no byte of a multi-byte character is ASCII.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // For `x body={"a":"}"} y` the brace inside the quoted string is ignored, depth returns to 0
    // at the last brace, and `{"a":"}"}` is returned.
    for (std::size_t i = start; i < message.size(); ++i) {
        char c = message[i];
        if (escaped) {
            escaped = false;
        } else if (inString) {
            if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) {
                return std::string(message.substr(start, i - start + 1));
            }
        }
    }
    return std::nullopt;
}

// One primary or secondary window in any group is enough.
bool carriesRateLimitData(const RateLimitsPayload& payload) {
    auto hasWindow = [](const std::optional<RateLimitGroup>& group) {
        return group && (group->primaryWindow || group->secondaryWindow);
    };
    if (hasWindow(payload.rateLimit)) {
        return true;
    }
    if (payload.additionalRateLimits) {
        for (const AdditionalRateLimit& limit : *payload.additionalRateLimits) {
            if (hasWindow(limit.rateLimit)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace tb::ErrorBodySalvage
