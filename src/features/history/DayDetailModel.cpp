/*
 * Backs the day-detail pane with a Qt object. It exposes one day's summary texts and a flat list
 * model of that day's sessions; expanding a session inserts its events under it, and the events
 * are loaded asynchronously. flat_ is the row list the view sees, and each entry holds a kind plus
 * a session index and an event index. states_ runs parallel to the day's sessions and holds each
 * session's expansion, load state and events. Every change to flat_ happens inside a rows_ reset,
 * remove, insert or changed call, so the view is told around it. epoch_ grows with each new
 * detail, so event loads started for an earlier day are dropped.
 */
#include "features/history/DayDetailModel.h"

#include "core/l10n/L10n.h"
#include "features/history/HistoryRows.h"
#include "features/history/HistoryTexts.h"
#include "features/sessions/BrowsingFormat.h"
#include "features/sessions/BrowsingVariants.h"
#include "features/shared/KeyboardRules.h"

#include <algorithm>
#include <QPointer>

namespace tb {

DayDetailModel::DayDetailModel(Host host, QObject* parent)
    : QObject(parent), host_(std::move(host)),
      rows_(new RowListModel({[this] { return static_cast<int>(flat_.size()); },
                              [this](int i) { return kindName(flat_[i].kind); },
                              [this](int i) {
                                  const auto& row = flat_[i];
                                  return qs(detail_->sessions[row.session].sessionId) + "/" +
                                         kindName(row.kind) + "/" + QString::number(row.event);
                              },
                              [this](int i) {
                                  return rowMap(i);
                              }},
                             this)) {}

void DayDetailModel::setDetail(std::optional<DayDetail> detail) {
    // Bumped before the swap, so a loadEvents call for the old day finds a different epoch when it
    // resumes and drops its result.
    ++epoch_;
    rows_->reset([&] {
        detail_ = std::move(detail);
        // Every session starts collapsed with nothing loaded, and flat_ holds one session row per
        // session, in the detail's order.
        states_.assign(detail_ ? detail_->sessions.size() : 0, SessionState{});
        flat_.clear();
        for (int i = 0; i < static_cast<int>(states_.size()); ++i) {
            flat_.push_back({FlatRow::Kind::session, i});
        }
    });
    emit detailChanged();
    emit textsChanged();
}

QString DayDetailModel::dateText() const {
    return detail_ ? qs(BrowsingFormat::dateWithSkeleton(detail_->summary.date, "yMMMMEEEEd")) : QString();
}

QVariantList DayDetailModel::stats() const {
    if (!detail_) {
        return {};
    }
    const auto& summary = detail_->summary;
    return {statCell(HistoryTexts::statValue(), BrowsingFormat::currencyUSD(summary.valueUSD), "green"),
            statCell(HistoryTexts::statTokens(),
                     BrowsingFormat::compactTokens(summary.tokens, host_.tokenLocale()), "blue"),
            statCell(HistoryTexts::statSessions(), std::to_string(summary.sessionCount), "orange"),
            statCell(HistoryTexts::statEvents(), std::to_string(summary.eventCount), "purple")};
}

QString DayDetailModel::breakdownTitle() const {
    return qs(HistoryTexts::modelsUsedToday());
}

QVariantList DayDetailModel::modelRows() const {
    QVariantList list;
    if (!detail_) {
        return list;
    }
    for (const auto& row : dayModelRows(detail_->modelBreakdown, host_.tokenLocale())) {
        list.append(QVariantMap{{"name", qs(row.name)},
                                {"value", qs(row.value)},
                                {"share", row.share},
                                {"shareText", qs(row.shareText)},
                                {"tokens", qs(row.tokens)},
                                {"events", qs(row.events)}});
    }
    return list;
}

QString DayDetailModel::sessionsHeading() const {
    return qs(L10n::sessionsOnDay(detail_ ? static_cast<std::int64_t>(detail_->sessions.size()) : 0));
}

QString DayDetailModel::noSessionsText() const {
    return qs(HistoryTexts::noSessions());
}

const DayDetailModel::SessionState* DayDetailModel::sessionState(const std::string& sessionId) const {
    if (!detail_) {
        return nullptr;
    }
    for (std::size_t i = 0; i < detail_->sessions.size(); ++i) {
        if (detail_->sessions[i].sessionId == sessionId) {
            // states_ is indexed by the session's position; the positions match because states_ is
            // sized from the same sessions list.
            return &states_[i];
        }
    }
    return nullptr;
}

void DayDetailModel::toggle(int row) {
    if (row < 0 || row >= static_cast<int>(flat_.size())) {
        return;
    }
    // Any row, a child row included, toggles the session it belongs to.
    const int session = flat_[row].session;
    auto& state = states_[session];
    state.expanded = !state.expanded;
    // Rebuilt before loading, so collapsing removes the children at once and expanding shows them;
    // loadEvents rebuilds again once its load has begun.
    rebuildSession(session);
    // Events already loaded are reused on a later expand; a session that loaded no events is
    // fetched again each time it opens.
    if (state.expanded && state.events.empty()) {
        loadEvents(session);
    }
    emit expansionChanged();
}

QStringList DayDetailModel::expandedSessions() const {
    QStringList expanded;
    for (std::size_t i = 0; i < states_.size(); ++i) {
        if (states_[i].expanded) {
            // states_ has entries only while a detail is set, so detail_ is present here.
            expanded << qs(detail_->sessions[i].sessionId);
        }
    }
    return expanded;
}

void DayDetailModel::toggleSession(const std::string& sessionId) {
    if (!detail_) {
        return;
    }
    for (std::size_t i = 0; i < detail_->sessions.size(); ++i) {
        if (detail_->sessions[i].sessionId == sessionId) {
            toggle(sessionRowIndex(static_cast<int>(i)));
            return;
        }
    }
}

QVariantList DayDetailModel::eventDetails(int row) const {
    if (row < 0 || row >= static_cast<int>(flat_.size()) || flat_[row].kind != FlatRow::Kind::event) {
        return {};
    }
    return toVariant(eventDetailRows(states_[flat_[row].session].events[flat_[row].event]));
}

int DayDetailModel::pagedRow(int key, int from, int pageRows) const {
    const int count = static_cast<int>(flat_.size());
    switch (key) {
    case Qt::Key_Home:
        // Home scans forward from before row 0 and End scans backward from past the last row, so
        // they land on the first and the last focusable row.
        return focusableRow(-1, 1);
    case Qt::Key_End:
        return focusableRow(count, -1);
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        int row = from;
        // Page keys take pageRows single steps, at least one; at either end focusableRow returns
        // its starting row, so the row stays there.
        for (int step = 0; step < std::max(1, pageRows); ++step) {
            row = focusableRow(row, key == Qt::Key_PageUp ? -1 : 1);
        }
        return row;
    }
    default:
        return -1;
    }
}

int DayDetailModel::focusableRow(int from, int step) const {
    const int count = static_cast<int>(flat_.size());
    const auto focusable = [&](int row) {
        return flat_[row].kind == FlatRow::Kind::session || flat_[row].kind == FlatRow::Kind::event;
    };
    const int direction = step < 0 ? -1 : 1;
    // Only session and event rows take focus; header, progress, error and empty rows are stepped
    // over. Example: with rows session, eventHeader, event, a call from 0 with step 1 skips row 1
    // and returns 2.
    for (int row = std::clamp(from + direction, 0, count); row >= 0 && row < count; row += direction) {
        if (focusable(row)) {
            return row;
        }
    }
    // When no focusable row lies that way, the result is `from` if it is a real row, else -1.
    return from >= 0 && from < count ? from : -1;
}

int DayDetailModel::keyAction(int row, int key) const {
    if (row < 0 || row >= static_cast<int>(flat_.size())) {
        return KeyboardRules::NoAction;
    }
    const FlatRow& flat = flat_[row];
    if (flat.kind == FlatRow::Kind::session) {
        // Session rows disclose their events, so the key's action depends on whether the session
        // is expanded.
        return KeyboardRules::disclosureForKey(key, true, states_[flat.session].expanded);
    }
    if (flat.kind == FlatRow::Kind::event) {
        return KeyboardRules::disclosureForKey(key, false, false);
    }
    return KeyboardRules::NoAction;
}

QCoro::Task<void> DayDetailModel::loadEvents(int session) {
    // Returns at once, without beginning a load ticket, when there is no query service or no
    // detail.
    UsageQuerying* queries = host_.queries ? host_.queries() : nullptr;
    if (!queries || !detail_) {
        co_return;
    }
    // Everything needed after the await is copied first, because setDetail may replace detail_
    // while the fetch runs; the ticket marks this as the session's latest load.
    const LatestLoad::Ticket request = states_[session].load.begin();
    const std::uint64_t epoch = epoch_;
    const std::string sessionId = detail_->sessions[session].sessionId;
    const std::string day = detail_->summary.day;
    // Redraws the session's children now that its load has begun.
    rebuildSession(session);

    QPointer<DayDetailModel> self(this);
    std::vector<SessionDetail::Event> events;
    std::optional<std::string> failure;
    try {
        events = co_await queries->fetchSessionEventsOnDay(sessionId, day);
    } catch (...) {
        failure = BrowsingFormat::describeFailure(std::current_exception());
    }
    // The pane may be gone, showing another day, or waiting for a newer load.
    if (!self || epoch_ != epoch || !states_[session].load.isCurrent(request)) {
        co_return;
    }
    auto& state = states_[session];
    if (failure) {
        state.load.fail(std::move(*failure));
    } else {
        state.events = std::move(events);
        state.load.succeed();
    }
    rebuildSession(session);
}

std::vector<DayDetailModel::FlatRow> DayDetailModel::childRows(int session) const {
    const auto& state = states_[session];
    if (!state.expanded) {
        return {};
    }
    // A single placeholder row stands in for the events while loading, after an error, or when
    // there are no events; loading takes precedence over an error.
    if (state.loadingEvents()) {
        return {{FlatRow::Kind::progress, session}};
    }
    if (state.errorMessage()) {
        return {{FlatRow::Kind::error, session}};
    }
    if (state.events.empty()) {
        return {{FlatRow::Kind::empty, session}};
    }
    std::vector<FlatRow> rows;
    // One extra slot for the column header above the events.
    rows.reserve(state.events.size() + 1);
    rows.push_back({FlatRow::Kind::eventHeader, session});
    for (int i = 0; i < static_cast<int>(state.events.size()); ++i) {
        rows.push_back({FlatRow::Kind::event, session, i});
    }
    return rows;
}

int DayDetailModel::sessionRowIndex(int session) const {
    for (int i = 0; i < static_cast<int>(flat_.size()); ++i) {
        if (flat_[i].kind == FlatRow::Kind::session && flat_[i].session == session) {
            return i;
        }
    }
    return -1;
}

void DayDetailModel::rebuildSession(int session) {
    const int head = sessionRowIndex(session);
    if (head < 0) {
        return;
    }
    // The session's children run up to the next session row or to the end of the list.
    int end = head + 1;
    while (end < static_cast<int>(flat_.size()) && flat_[end].kind != FlatRow::Kind::session) {
        ++end;
    }
    // The index ranges are inclusive: the old children at head + 1 to end - 1 are removed, then
    // the new ones take head + 1 to head + count.
    rows_->remove(head + 1, end - 1, [&] { flat_.erase(flat_.begin() + head + 1, flat_.begin() + end); });
    auto children = childRows(session);
    const int count = static_cast<int>(children.size());
    rows_->insert(head + 1, head + count,
                  [&] { flat_.insert(flat_.begin() + head + 1, children.begin(), children.end()); });
    // The session row itself is refreshed so that its expanded flag redraws.
    rows_->changed(head, head);
}

QVariantMap DayDetailModel::rowMap(int index) const {
    QVariantMap map = blockRowMap(index);
    // Rows of one session draw one card; its last row closes it.
    map["lastInBlock"] =
        index + 1 == static_cast<int>(flat_.size()) || flat_[index + 1].kind == FlatRow::Kind::session;
    return map;
}

QVariantMap DayDetailModel::blockRowMap(int index) const {
    const auto& row = flat_[index];
    const auto& session = detail_->sessions[row.session];
    const auto& state = states_[row.session];
    switch (row.kind) {
    case FlatRow::Kind::session: {
        // The session's own start and last update, also on a day in the
        // middle of a session that spans several days.
        const auto& started = session.sessionStartedAt;
        const bool hasRange = started.has_value();
        const std::string range =
            hasRange ? sessionTimeRange(*started, session.sessionUpdatedAt) : std::string();
        // The range closes the metadata line, so that the line fits its
        // card as one.
        auto metadata = sessionMetadataItems(session, false, host_.now());
        if (hasRange) {
            metadata.push_back({SessionMetadataItem::Kind::timeRange, range, {}});
        }
        return {{"title", qs(session.displayTitle())},
                {"metadata", toVariant(metadata)},
                {"hasTimeRange", hasRange},
                {"timeRange", qs(range)},
                {"value", qs(BrowsingFormat::currencyUSD(session.totalValueUSD))},
                {"tokens", qs(BrowsingFormat::compactTokens(session.totalTokens, host_.tokenLocale()))},
                {"expanded", state.expanded}};
    }
    case FlatRow::Kind::progress:
        return {};
    case FlatRow::Kind::error:
        return {{"text", qs(state.errorMessage().value_or(std::string()))}};
    case FlatRow::Kind::empty:
        return {{"text", qs(HistoryTexts::noEvents())}};
    case FlatRow::Kind::eventHeader:
        return toVariant(eventColumnTitles());
    case FlatRow::Kind::event:
        return toVariant(eventRowTexts(state.events[row.event], host_.tokenLocale()));
    }
    return {};
}

QString DayDetailModel::kindName(FlatRow::Kind kind) {
    switch (kind) {
    case FlatRow::Kind::session:
        return "session";
    case FlatRow::Kind::progress:
        return "progress";
    case FlatRow::Kind::error:
        return "error";
    case FlatRow::Kind::empty:
        return "empty";
    case FlatRow::Kind::eventHeader:
        return "eventHeader";
    case FlatRow::Kind::event:
        return "event";
    }
    return "session";
}

// Rereads the heading texts and every row's map, so texts in the active language replace the old
// ones.
void DayDetailModel::refreshTexts() {
    emit textsChanged();
    rows_->refreshAll();
}

} // namespace tb
