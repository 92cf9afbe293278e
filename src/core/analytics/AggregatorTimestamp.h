#pragma once

#include "core/analytics/Instant.h"

#include <optional>
#include <string_view>

namespace tb::Aggregator {

// A stored timestamp: ISO 8601 with fractional seconds, else without, else the
// database's own "yyyy-MM-dd HH:mm:ss" read as UTC. Empty or unreadable text
// gives nothing; the text is not trimmed.
std::optional<Instant> parseTimestamp(std::string_view text);

// The fast path for the form every writer stores, exactly 24 characters
// ("2025-03-01T09:30:00.250Z"); nothing for any other text, which
// parseTimestamp then reads the slow way. Same instant as the full reader.
std::optional<Instant> parseCanonicalTimestamp(std::string_view text);

} // namespace tb::Aggregator
