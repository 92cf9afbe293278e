#pragma once

#include "core/models/CodexQuotaWindowBucket.h"

#include <chrono>
#include <optional>

namespace tb {

// Gives quota windows their role by their length, never by their position.
namespace CodexQuotaWindowClassifier {

// The role of a window lasting `seconds`: five hours ± 15 minutes is the
// primary slot, seven days ± 5 % the weekly slot (both ends included). Any
// other length, zero, negative or not finite has no role.
std::optional<CodexQuotaWindowBucket> bucketForDuration(double seconds);

// The role of a stored rate-limit sample, or nothing when it is to be ignored.
// With a window start the length decides alone; without one (older samples)
// the stored bucket, the time left until the reset and whether the reading
// also stored a weekly sample decide.
std::optional<CodexQuotaWindowBucket>
classifyPersisted(CodexQuotaWindowBucket legacySlot,
                  std::optional<std::chrono::system_clock::time_point> windowStart,
                  std::chrono::system_clock::time_point sampleAt,
                  std::chrono::system_clock::time_point resetAt, bool hasPairedSecondary);

} // namespace CodexQuotaWindowClassifier
} // namespace tb
