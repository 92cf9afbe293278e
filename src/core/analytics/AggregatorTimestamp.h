#pragma once

#include "core/analytics/Instant.h"

#include <optional>
#include <string_view>

namespace tb::Aggregator {

// A stored timestamp: the stored form (StoredTime) read the fast way, else ISO
// 8601 with fractional seconds, else without, else the
// database's own "yyyy-MM-dd HH:mm:ss" read as UTC. Empty or unreadable text
// gives nothing; the text is not trimmed.
std::optional<Instant> parseTimestamp(std::string_view text);

} // namespace tb::Aggregator
