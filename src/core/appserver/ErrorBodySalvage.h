#pragma once

#include "core/models/RateLimitsPayload.h"

#include <optional>
#include <string>
#include <string_view>

namespace tb {

// The app server reports some backend failures as an RPC error whose message
// quotes the backend's reply: "... body={...} ...". That body may hold the
// rate limits after all.
namespace ErrorBodySalvage {

// The JSON object that follows the first "body=", from its opening brace to
// the brace that closes it (braces inside strings do not count). Nothing when
// there is no "body=", no brace after it, or the braces never balance. The
// bytes are not validated.
std::optional<std::string> extract(std::string_view message);

// Whether a salvaged payload holds any window at all: an error body decodes
// as an empty payload (every member is optional), which must not pass for a
// successful read.
bool carriesRateLimitData(const RateLimitsPayload& payload);

} // namespace ErrorBodySalvage
} // namespace tb
