#pragma once

#include "core/analytics/ReadModels.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// One usage event as a line of the event table, and the rows of its details
// popover. The Time and Cost cells follow the system locale; only the Tokens
// cell takes the token-format locale.
struct EventRowTexts {
    std::string time;
    std::string model;
    bool modelInferred = false;
    std::string tokens;
    std::string cost;
};

EventRowTexts eventRowTexts(const SessionDetail::Event& event, std::string_view tokenLocale);

// The time of day of a stored timestamp ("jms"), or the text as stored when
// it is not ISO 8601.
std::string timestampShort(const std::string& timestamp);

// The column header, in the active language.
struct EventColumnTitles {
    std::string time;
    std::string model;
    std::string tokens;
    std::string cost;
};
EventColumnTitles eventColumnTitles();

// The share of the event's input read from the cache, or none when the input
// is below one token. A Codex event's input includes its cache reads; a Claude
// event's excludes them and its cache writes.
std::optional<double> hitRate(const SessionDetail::Event& event);

enum class DetailTone { primary, secondary, green, orange };

struct EventDetailRow {
    enum class Kind { breakdown, hitRate, divider, warning };
    Kind kind = Kind::breakdown;
    std::string label;
    std::string value;
    bool emphasized = false;
    DetailTone valueTone = DetailTone::primary;

    bool operator==(const EventDetailRow&) const = default;
};

// The popover's rows, top to bottom.
std::vector<EventDetailRow> eventDetailRows(const SessionDetail::Event& event);

// Green from 90 %, the secondary colour from 40 %, orange below.
DetailTone hitRateTone(double rate);

const char* toneName(DetailTone tone);
const char* detailKindName(EventDetailRow::Kind kind);

} // namespace tb
