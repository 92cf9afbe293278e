#pragma once

#include "core/models/RateLimitsPayload.h"

#include <optional>
#include <string>
#include <string_view>

namespace tb {

// One entry of the keyed-map form of the additional limits.
struct AdditionalRateLimitWire {
    std::optional<std::string> limitName;
    std::optional<std::string> meteredFeature;
    std::optional<RateLimitWindow> primary;
    std::optional<RateLimitWindow> secondary;
    std::optional<bool> limitReached;

    // The entry as a limit group. Window lengths come out in whole minutes
    // (90 s becomes 60 s), as the map form carries them; never fails.
    RateLimitGroup asGroup() const;
};

// Reads the result of "account/rateLimits/read" in either key style: the
// camelCase of the app server or the snake_case of the backend. Where a field
// has two keys the second is read only when the first is absent or null; a
// member of the wrong kind fails the whole decode.
namespace RateLimitsPayloadDecoder {

// Throws JSONDecodingError.
RateLimitsPayload decode(std::string_view json);

} // namespace RateLimitsPayloadDecoder
} // namespace tb
