/*
 * Drives the Sessions tab: the constructor builds a row list over rows_ and a detail model whose
 * token locale comes from the base class, start restores the remembered place, the search and sort
 * setters remember their value and start a reload, and reloadList fetches rows from the query
 * source. Detail loading is handed to the base class's loadLatestDetail, which feeds the detail
 * model.
 */
#include "features/sessions/SessionsViewModel.h"

#include "features/sessions/BrowsingFormat.h"
#include "features/sessions/BrowsingVariants.h"
#include "features/sessions/SessionRowMetadata.h"
#include "features/sessions/SessionsTexts.h"

#include <algorithm>
#include <QPointer>

namespace tb {

SessionsViewModel::SessionsViewModel(QObject* parent)
    : BrowsingViewModel(parent),
      rowsModel_(new RowListModel(
          {[this] { return static_cast<int>(rows_.size()); }, [](int) { return QStringLiteral("session"); },
           [this](int i) { return qs(rows_[i].sessionId); },
           [this](int i) {
               // Row data is built when a row is read, with the clock's time at that moment, so
               // the relative update time is as current as the last read or refresh.
               const auto& row = rows_[i];
               const auto texts = sessionRowTexts(row);
               return QVariantMap{{"title", qs(texts.title)},
                                  {"value", qs(texts.value)},
                                  {"valueHelp", qs(texts.valueHelp)},
                                  {"metadata", toVariant(sessionMetadataItems(row, true, clock().now()))}};
           }},
          this)),
      detailModel_(new SessionDetailModel([this] { return tokenLocale(); }, this)) {}

void SessionsViewModel::start() {
    // The place kept over a rebuild of the window: its search, sort and
    // session come back at once, and the list loads under them.
    if (const QString search = recalled("search").toString(); search != search_) {
        search_ = search;
        emit searchChanged();
    }
    bool known = false;
    const int sort = recalled("sort").toInt(&known);
    // A stored sort is used only when it parsed as an integer and indexes allSessionSorts;
    // anything else keeps the current sort.
    if (known && sort >= 0 && sort < static_cast<int>(allSessionSorts.size()) &&
        allSessionSorts[sort] != sort_) {
        sort_ = allSessionSorts[sort];
        emit sortChanged();
    }
    // The remembered selection is applied before the list loads; reloadList clears it later if the
    // loaded rows lack that session.
    if (std::optional<std::string> kept = recalledSelection()) {
        setSelection(std::move(kept));
    }
    reloadList(std::chrono::milliseconds(0));
}

void SessionsViewModel::setSearch(const QString& search) {
    if (search == search_) {
        return;
    }
    search_ = search;
    // start reads this value back; start itself never writes back what it recalls.
    remember("search", search_);
    emit searchChanged();
    reloadList(searchDelay);
}

void SessionsViewModel::setSort(SessionSort sort) {
    if (sort == sort_) {
        return;
    }
    sort_ = sort;
    remember("sort", sortIndex());
    emit sortChanged();
    reloadList(std::chrono::milliseconds(0));
}

int SessionsViewModel::sortIndex() const {
    // A sort missing from allSessionSorts gives allSessionSorts.size(), one past the last index.
    return static_cast<int>(std::find(allSessionSorts.begin(), allSessionSorts.end(), sort_) -
                            allSessionSorts.begin());
}

void SessionsViewModel::setSortIndex(int index) {
    if (index >= 0 && index < static_cast<int>(allSessionSorts.size())) {
        setSort(allSessionSorts[index]);
    }
}

// self is checked after each suspension because the view model may be destroyed while waiting or
// fetching.
QCoro::Task<void> SessionsViewModel::reloadList(std::chrono::milliseconds delay) {
    QPointer<SessionsViewModel> self(this);
    if (delay.count() > 0) {
        auto wake = std::make_shared<WakeUp>();
        auto call = clock().schedule(delay, [wake] { wake->fire(); });
        co_await wake->wait();
        if (!self) {
            co_return;
        }
    }
    UsageQuerying* source = queries();
    if (!source) {
        co_return;
    }
    // Read after the wait: a reload started by an early keystroke loads the
    // text typed since.
    const QString search = search_;
    const SessionSort sort = sort_;
    // begin numbers this load as the newest; stateChanged is emitted before the fetch so the busy
    // state shows while it runs.
    const LatestLoad::Ticket request = listLoad_.begin();
    emit stateChanged();

    std::vector<SessionRow> rows;
    std::optional<std::string> failure;
    try {
        rows = co_await source->fetchSessionsList(sort, search.toStdString());
    } catch (...) {
        failure = BrowsingFormat::describeFailure(std::current_exception());
    }
    if (!self || !listLoad_.isCurrent(request)) {
        co_return;
    }
    if (failure) {
        listLoad_.fail(std::move(*failure));
        emit stateChanged();
        co_return;
    }
    // Example: a load for "ab" is in flight when "abc" is typed; the "abc" reload is still in its
    // 200 ms wait, so this load is current but its search is stale. It finishes without touching
    // rows_, and the "abc" load fills them later.
    if (search != search_ || sort != sort_) {
        // A reload started by that change brings the matching rows.
        listLoad_.finish();
        emit stateChanged();
        co_return;
    }
    rowsModel_->reset([&] { rows_ = std::move(rows); });
    // A selection absent from the new rows is cleared, so the detail never names a session the
    // list no longer shows.
    if (selection_ && std::none_of(rows_.begin(), rows_.end(),
                                   [&](const SessionRow& row) { return row.sessionId == *selection_; })) {
        setSelection(std::nullopt);
    }
    listLoad_.succeed();
    emit stateChanged();
    // selectionChanged is emitted after every applied load, whether or not the selection changed.
    emit selectionChanged();
}

QCoro::Task<void> SessionsViewModel::loadDetail(std::optional<std::string> sessionId) {
    return loadLatestDetail<SessionDetail>(
        std::move(sessionId),
        [](UsageQuerying& source, std::string key) { return source.fetchSessionDetail(std::move(key)); },
        [this](std::optional<SessionDetail> detail) { detailModel_->setDetail(std::move(detail)); });
}

bool SessionsViewModel::listIsEmpty() const {
    return rows_.empty();
}

bool SessionsViewModel::detailIsPresent() const {
    return detailModel_->present();
}

QString SessionsViewModel::searchPlaceholder() const {
    return qs(SessionsTexts::searchPlaceholder());
}

QString SessionsViewModel::sortTitle() const {
    return qs(SessionsTexts::sortTitle());
}

QStringList SessionsViewModel::sortLabels() const {
    QStringList labels;
    for (SessionSort sort : allSessionSorts) {
        labels.append(qs(label(sort)));
    }
    return labels;
}

QString SessionsViewModel::emptyText() const {
    return qs(SessionsTexts::noMatchingSessions());
}

QString SessionsViewModel::placeholderText() const {
    return qs(SessionsTexts::selectSessionPlaceholder());
}

// Base texts first, then every session row, then the detail pane's texts and event rows.
void SessionsViewModel::refreshTexts() {
    BrowsingViewModel::refreshTexts();
    rowsModel_->refreshAll();
    detailModel_->refreshTexts();
}

} // namespace tb
