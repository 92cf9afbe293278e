/*
 * Presents one optional session detail to QML as read-only properties, with its events as a row
 * list built on demand. setDetail stores the detail inside the event list's reset, then signals
 * both detailChanged and textsChanged. Every getter reads detail_ when called and falls back to an
 * empty string, false, zero or an empty list when no detail is held. refreshTexts re-emits the
 * text signal and refreshes every event row, so both kinds of text are rebuilt.
 */
#include "features/sessions/SessionDetailModel.h"

#include "core/l10n/L10n.h"
#include "core/models/ISO8601.h"
#include "features/sessions/BrowsingFormat.h"
#include "features/sessions/BrowsingVariants.h"
#include "features/sessions/EventRows.h"
#include "features/sessions/SessionsTexts.h"

namespace tb {
// clockTime yields nothing when parsing fails, and then the input comes back as it was, so a
// present start time never shows as a blank cell.
std::string shortDate(const std::string& text) {
    const auto time = clockTime(ISO8601::parse(text));
    return time ? BrowsingFormat::dateWithSkeleton(*time, "MMMdjm") : text;
}

// The event list reads detail_ through four callbacks: the row count (zero with no detail), the
// constant "event" for each row, the event's id as a string, and the event's row texts, built with
// the token locale read when the row is built. The row callbacks index events without a check, so
// only indices below the count are valid.
SessionDetailModel::SessionDetailModel(std::function<std::string()> tokenLocale, QObject* parent)
    : QObject(parent), tokenLocale_(std::move(tokenLocale)),
      events_(new RowListModel({[this] { return detail_ ? static_cast<int>(detail_->events.size()) : 0; },
                                [](int) { return QStringLiteral("event"); },
                                [this](int i) { return QString::number(detail_->events[i].id); },
                                [this](int i) {
                                    return toVariant(eventRowTexts(detail_->events[i], tokenLocale_()));
                                }},
                               this)) {}

void SessionDetailModel::setDetail(std::optional<SessionDetail> detail) {
    // detail_ is replaced inside events_->reset's callback, which ties the swap to the list's
    // reset instead of leaving rows counted from the old detail.
    events_->reset([&] { detail_ = std::move(detail); });
    // Both signals go out because title, stats, breakdown rows and the headings depend on the
    // detail but notify only on textsChanged.
    emit detailChanged();
    emit textsChanged();
}

QString SessionDetailModel::title() const {
    return detail_ ? qs(detail_->header.displayTitle()) : QString();
}

bool SessionDetailModel::hasProject() const {
    return detail_ && presentAndNonEmpty(detail_->header.projectName);
}

QString SessionDetailModel::projectName() const {
    return hasProject() ? qs(*detail_->header.projectName) : QString();
}

QString SessionDetailModel::projectHelp() const {
    if (!hasProject()) {
        return {};
    }
    const auto& header = detail_->header;
    // A present but empty cwd is used as it is and gives empty help; only a missing cwd falls back
    // to the project name.
    return qs(header.cwd ? *header.cwd : *header.projectName);
}

QString SessionDetailModel::nickname() const {
    return detail_ && presentAndNonEmpty(detail_->header.agentNickname) ? qs(*detail_->header.agentNickname)
                                                                        : QString();
}

QString SessionDetailModel::modelId() const {
    return detail_ && presentAndNonEmpty(detail_->header.lastModelId) ? qs(*detail_->header.lastModelId)
                                                                      : QString();
}

bool SessionDetailModel::inferred() const {
    return detail_ && detail_->header.hasInferredModel;
}

QString SessionDetailModel::inferredText() const {
    return qs(SessionsTexts::inferredModel());
}

QString SessionDetailModel::inferredHelp() const {
    return qs(SessionsTexts::inferredModelHelp());
}

QString SessionDetailModel::sessionId() const {
    return detail_ ? qs(detail_->header.sessionId) : QString();
}

QVariantList SessionDetailModel::stats() const {
    if (!detail_) {
        return {};
    }
    const auto& header = detail_->header;
    QVariantList cells{
        statCell(SessionsTexts::statValue(), BrowsingFormat::currencyUSD(header.totalValueUSD), "green"),
        statCell(SessionsTexts::statTokens(),
                 BrowsingFormat::compactTokens(header.totalTokens, tokenLocale_()), "blue"),
        statCell(SessionsTexts::statEvents(), std::to_string(header.eventCount), "orange")};
    // The Started cell is appended only when a start time is stored, so the list holds three or
    // four cells.
    if (header.startedAt) {
        cells.append(statCell(SessionsTexts::statStarted(), shortDate(*header.startedAt), "secondary"));
    }
    return cells;
}

SessionDetailModel::BreakdownForm SessionDetailModel::breakdownForm() const {
    if (!detail_ || detail_->modelBreakdown.empty()) {
        return BreakdownForm::none;
    }
    return detail_->modelBreakdown.size() == 1 ? BreakdownForm::single : BreakdownForm::multiple;
}

QString SessionDetailModel::breakdownMode() const {
    static const char* const names[] = {"none", "single", "multiple"};
    // The names are indexed by the enum's value, so their order must match BreakdownForm: none 0,
    // single 1, multiple 2.
    return names[static_cast<int>(breakdownForm())];
}

QString SessionDetailModel::breakdownTitle() const {
    return qs(SessionsTexts::modelsInThisSession());
}

QVariantList SessionDetailModel::breakdownRows() const {
    QVariantList rows;
    if (!detail_) {
        return rows;
    }
    for (const auto& model : detail_->modelBreakdown) {
        // The event count is wrapped in parentheses, so 12 events read "(12)".
        rows.append(QVariantMap{{"name", qs(model.displayName)},
                                {"value", qs(BrowsingFormat::currencyUSD(model.valueUSD))},
                                {"events", "(" + QString::number(model.eventCount) + ")"}});
    }
    return rows;
}

bool SessionDetailModel::hasSubagents() const {
    return detail_ && !detail_->subagents.empty();
}

QString SessionDetailModel::subagentsHeading() const {
    return qs(L10n::subagentsCount(detail_ ? static_cast<std::int64_t>(detail_->subagents.size()) : 0));
}

QVariantList SessionDetailModel::subagents() const {
    QVariantList rows;
    if (!detail_) {
        return rows;
    }
    for (const auto& agent : detail_->subagents) {
        rows.append(QVariantMap{
            {"title", qs(presentAndNonEmpty(agent.title) ? *agent.title : SessionsTexts::untitledSubagent())},
            {"nickname", presentAndNonEmpty(agent.agentNickname) ? qs(*agent.agentNickname) : QString()},
            {"model", presentAndNonEmpty(agent.lastModelId) ? qs(*agent.lastModelId) : QString()},
            {"events", qs(L10n::evShort(agent.eventCount))},
            {"value", qs(BrowsingFormat::currencyUSD(agent.totalValueUSD))}});
    }
    return rows;
}

QString SessionDetailModel::timelineHeading() const {
    return qs(L10n::eventsTimelineCount(detail_ ? static_cast<std::int64_t>(detail_->events.size()) : 0));
}

bool SessionDetailModel::hasEvents() const {
    return detail_ && !detail_->events.empty();
}

QString SessionDetailModel::emptyTimelineText() const {
    return qs(SessionsTexts::noUsageEventsRecorded());
}

QVariantMap SessionDetailModel::columns() const {
    return toVariant(eventColumnTitles());
}

QVariantList SessionDetailModel::eventDetails(int row) const {
    // Rows outside 0 to events-1, or any row when no detail is held, give an empty list, so a
    // stale index from QML returns nothing.
    if (!detail_ || row < 0 || row >= static_cast<int>(detail_->events.size())) {
        return {};
    }
    return toVariant(eventDetailRows(detail_->events[row]));
}

void SessionDetailModel::refreshTexts() {
    // The event rows are refreshed as well, because their texts are built per row when read and
    // are not among the textsChanged properties.
    emit textsChanged();
    events_->refreshAll();
}

} // namespace tb
