#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tb {

// How a fetch error is told to be an HTTP 429, and the wait it names. The
// agent reports the backend's 429 only as text.
namespace RateLimitErrorSigns {

// The text searched: the server's message of an RPC error (without its code),
// else the error's description.
std::string probeText(const std::exception& error);

// "Too Many Requests", "rate-limited" or "rate limited" in any letter case,
// or 429 with no digit right before or after it.
bool isRateLimitText(std::string_view text);

// How much of a text `retryAfterSeconds` reads.
inline constexpr std::size_t examinedBytes = 4096;

// Seconds named by "Retry-After: 120" (also "retry after", "retry-after=")
// or "retry in ~12.5s", the first form first, within the first
// `examinedBytes` of the text; nothing when neither is found there. A number
// too large to hold is infinity.
std::optional<double> retryAfterSeconds(std::string_view text);

} // namespace RateLimitErrorSigns
} // namespace tb
