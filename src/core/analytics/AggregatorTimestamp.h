#pragma once

#include "core/analytics/Instant.h"
#include "core/models/WideInstant.h"

#include <optional>
#include <string_view>

namespace tb::Aggregator {

// The read models count in the system clock's time points, and step from a
// time to the local days and months around it. A stored time is counted only
// within the whole years 1678 to 2261, where that arithmetic stays inside
// the clock; a time outside them, like an unreadable one, gives nothing.
std::optional<Instant> countableInstant(std::optional<WideInstant> time);

// A stored timestamp, read as StoredTime::read reads it, as a countable
// instant. Empty or unreadable text gives nothing; the text is not trimmed.
std::optional<Instant> parseTimestamp(std::string_view text);

} // namespace tb::Aggregator
