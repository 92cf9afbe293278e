#include "services/ratelimits/RateLimitErrorSigns.h"

#include "services/appserver/AppServerClient.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>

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
    for (auto at = text.find("429"); at != std::string_view::npos; at = text.find("429", at + 1)) {
        bool digitBefore = at > 0 && isDigit(text[at - 1]);
        bool digitAfter = at + 3 < text.size() && isDigit(text[at + 3]);
        if (!digitBefore && !digitAfter) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string probeText(const std::exception& error) {
    if (const auto* client = dynamic_cast<const AppServerClient::ClientError*>(&error);
        client && client->kind() == AppServerClient::ClientError::Kind::rpcError && client->rpc()) {
        return client->rpc()->message;
    }
    return error.what();
}

bool isRateLimitText(std::string_view text) {
    std::string lower = lowered(text);
    return lower.find("too many requests") != std::string::npos ||
           lower.find("rate-limited") != std::string::npos ||
           lower.find("rate limited") != std::string::npos || hasStandalone429(text);
}

std::optional<double> retryAfterSeconds(std::string_view text) {
    static const std::regex patterns[] = {
        std::regex(R"(retry[- ]?after[:= ]+([0-9]+(?:\.[0-9]+)?))", std::regex::icase),
        std::regex(R"(retry in ~?([0-9]+(?:\.[0-9]+)?)s)", std::regex::icase),
    };
    const std::string subject(text);
    for (const std::regex& pattern : patterns) {
        std::smatch match;
        if (std::regex_search(subject, match, pattern) && match[1].matched) {
            // strtod gives infinity rather than failing on a huge number.
            return std::strtod(match[1].str().c_str(), nullptr);
        }
    }
    return std::nullopt;
}

} // namespace tb::RateLimitErrorSigns
