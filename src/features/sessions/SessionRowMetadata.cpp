/*
 * Builds the pieces of a Sessions list row from a SessionRow: the metadata items in a fixed order,
 * the title and value texts, the kind names passed to QML, and the rank by which each kind gives
 * way on a narrow line. Texts use the active language and the clock value passed in at each call.
 */
#include "features/sessions/SessionRowMetadata.h"

#include "core/l10n/L10n.h"
#include "core/l10n/Language.h"
#include "core/models/ISO8601.h"
#include "features/sessions/BrowsingFormat.h"
#include "features/sessions/SessionsTexts.h"

namespace tb {
std::string formatRelative(const std::string& updatedAt, Instant now) {
    const auto time = clockTime(ISO8601::parse(updatedAt));
    if (!time) {
        return updatedAt;
    }
    // The language is read at each call, so a change shows on the next rebuild.
    return BrowsingFormat::relativeTime(*time, now, ActiveLanguage::get());
}

std::vector<SessionMetadataItem> sessionMetadataItems(const SessionRow& row, bool showsUpdatedRelativeTime,
                                                      Instant now) {
    using Kind = SessionMetadataItem::Kind;
    std::vector<SessionMetadataItem> items;
    if (presentAndNonEmpty(row.projectName)) {
        items.push_back({Kind::project, *row.projectName, row.cwd ? *row.cwd : *row.projectName});
    }
    if (presentAndNonEmpty(row.agentNickname)) {
        items.push_back({Kind::nickname, *row.agentNickname, {}});
    }
    if (row.containsSubagents) {
        items.push_back({Kind::subagents, SessionsTexts::subagentsTitle(), SessionsTexts::subagentsHelp()});
    }
    if (presentAndNonEmpty(row.lastModelId)) {
        items.push_back({Kind::model, *row.lastModelId, {}});
    }
    // The event count is always included, even for zero events; every other item depends on its
    // field. No timeRange item is built here.
    items.push_back({Kind::events, L10n::eventsCount(row.eventCount), {}});
    if (showsUpdatedRelativeTime && row.updatedAt) {
        items.push_back({Kind::updated, formatRelative(*row.updatedAt, now), {}});
    }
    return items;
}

SessionRowTexts sessionRowTexts(const SessionRow& row) {
    SessionRowTexts texts;
    texts.title = row.displayTitle();
    texts.value = BrowsingFormat::currencyUSD(row.totalValueUSD);
    if (row.hasInferredModel) {
        // For a value text V the row shows V* and gets the approximate-cost help; otherwise
        // valueHelp stays empty.
        texts.value += "*";
        texts.valueHelp = SessionsTexts::inferredCostHelp();
    }
    return texts;
}

const char* metadataKindName(SessionMetadataItem::Kind kind) {
    switch (kind) {
    case SessionMetadataItem::Kind::project:
        return "project";
    case SessionMetadataItem::Kind::nickname:
        return "nickname";
    case SessionMetadataItem::Kind::subagents:
        return "subagents";
    case SessionMetadataItem::Kind::model:
        return "model";
    case SessionMetadataItem::Kind::events:
        return "events";
    case SessionMetadataItem::Kind::updated:
        return "updated";
    case SessionMetadataItem::Kind::timeRange:
        return "timeRange";
    }
    // Reached only for a value outside the enum's named members, which is reported as "events".
    return "events";
}

int metadataGiveWayRank(SessionMetadataItem::Kind kind) {
    switch (kind) {
    case SessionMetadataItem::Kind::project:
        return 0;
    case SessionMetadataItem::Kind::model:
        return 1;
    case SessionMetadataItem::Kind::nickname:
        return 2;
    case SessionMetadataItem::Kind::timeRange:
        return 3;
    case SessionMetadataItem::Kind::updated:
        return 4;
    case SessionMetadataItem::Kind::events:
        return 5;
    case SessionMetadataItem::Kind::subagents:
        // The sub-agent marker is never shortened; values outside the enum also get -1.
        return -1;
    }
    return -1;
}

} // namespace tb
