#pragma once

#include "core/analytics/Instant.h"
#include "core/analytics/ReadModels.h"

#include <optional>
#include <string>
#include <vector>

namespace tb {

// An optional stored text that is there and not empty: the rule for every
// optional field a session row or header shows.
inline bool presentAndNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The metadata line under a session's title: project, agent nickname,
// sub-agent marker, model, event count and, on request, the time since the
// last update; in a day's detail, the session's time range. Items whose
// field is missing or empty are left out.
struct SessionMetadataItem {
    enum class Kind { project, nickname, subagents, model, events, updated, timeRange };
    Kind kind = Kind::events;
    std::string text;
    // Hover help; empty for none.
    std::string help;

    bool operator==(const SessionMetadataItem&) const = default;
};

std::vector<SessionMetadataItem> sessionMetadataItems(const SessionRow& row, bool showsUpdatedRelativeTime,
                                                      Instant now);

// The stored update time relative to `now` in the interface language, or the
// stored text itself when it is not ISO 8601.
std::string formatRelative(const std::string& updatedAt, Instant now);

// The first line of a Sessions list row.
struct SessionRowTexts {
    std::string title;
    // The dollar value, with "*" appended when a model was inferred.
    std::string value;
    std::string valueHelp;
};

SessionRowTexts sessionRowTexts(const SessionRow& row);

const char* metadataKindName(SessionMetadataItem::Kind kind);

// Where a line too narrow for all its items shortens them: the item of rank
// 0 gives way first (the project label), then rank 1, and so on; -1 never
// gives way (the sub-agent symbol).
int metadataGiveWayRank(SessionMetadataItem::Kind kind);

} // namespace tb
