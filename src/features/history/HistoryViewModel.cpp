/*
 * Drives the History tab on top of BrowsingViewModel: it loads the list of days, keeps the
 * selection on a listed day, and passes each fetched day detail to a DayDetailModel. start
 * restores a remembered day and then runs reloadList; loadDetail fetches the selected day, and
 * setDetail hands the result to the detail model and reapplies a remembered expansion once. Every
 * expansion change is written back to the window memory under "expanded", so a rebuilt window can
 * restore it.
 */
#include "features/history/HistoryViewModel.h"

#include "features/history/HistoryRows.h"
#include "features/history/HistoryTexts.h"
#include "features/sessions/BrowsingFormat.h"
#include "features/sessions/BrowsingVariants.h"

#include <algorithm>
#include <QPointer>

namespace tb {

// The days list is given callbacks over days_: the row count, a constant "day" string, the day
// key, and a map of formatted texts computed when read, so the texts follow the current token
// locale.
HistoryViewModel::HistoryViewModel(QObject* parent)
    : BrowsingViewModel(parent),
      daysModel_(new RowListModel({[this] { return static_cast<int>(days_.size()); },
                                   [](int) { return QStringLiteral("day"); },
                                   [this](int i) { return qs(days_[i].day); },
                                   [this](int i) {
                                       const auto texts = dayRowTexts(days_[i], tokenLocale());
                                       return QVariantMap{{"date", qs(texts.date)},
                                                          {"value", qs(texts.value)},
                                                          {"tokens", qs(texts.tokens)},
                                                          {"sessions", qs(texts.sessions)},
                                                          {"events", qs(texts.events)}};
                                   }},
                                  this)),
      detailModel_(new DayDetailModel({[this] { return queries(); }, [this] { return tokenLocale(); },
                                       [this] {
                                           return clock().now();
                                       }},
                                      this)) {
    // Each expand or collapse is saved at once, so a rebuilt window can restore the current
    // expansion.
    connect(detailModel_, &DayDetailModel::expansionChanged, this,
            [this] { remember("expanded", detailModel_->expandedSessions()); });
}

void HistoryViewModel::start() {
    // The place kept over a rebuild of the window: its day, and that day's
    // expanded sessions once its detail shows.
    if (std::optional<std::string> kept = recalledSelection()) {
        // The expansion is held back until the detail of this same day arrives, because the detail
        // model has no sessions to expand before then.
        keptExpansion_.emplace(*kept, recalled("expanded").toStringList());
        setSelection(std::move(kept));
    }
    reloadList();
}

QCoro::Task<void> HistoryViewModel::reloadList() {
    UsageQuerying* source = queries();
    if (!source) {
        co_return;
    }
    // Beginning a new ticket makes any older list load stale, so its reply is dropped below.
    const LatestLoad::Ticket request = listLoad_.begin();
    emit stateChanged();

    // The QPointer notices if the view model is destroyed while the fetch is suspended; touching
    // members after that would use freed memory.
    QPointer<HistoryViewModel> self(this);
    std::vector<DaySummary> days;
    std::optional<std::string> failure;
    try {
        days = co_await source->fetchDaysList(dayLimit);
    } catch (...) {
        // The error is stored only after the staleness check below, so a stale failure cannot
        // overwrite a newer state.
        failure = BrowsingFormat::describeFailure(std::current_exception());
    }
    // The view may have gone (a tab switch, a filter change, Reload), or a
    // newer list load owns the state.
    if (!self || !listLoad_.isCurrent(request)) {
        co_return;
    }
    if (failure) {
        listLoad_.fail(std::move(*failure));
        emit stateChanged();
        co_return;
    }
    // days_ is replaced inside reset so the list model can announce the change around the swap.
    daysModel_->reset([&] { days_ = std::move(days); });
    const auto listed = [this](const std::string& key) {
        return std::any_of(days_.begin(), days_.end(), [&](const DaySummary& day) { return day.day == key; });
    };
    std::optional<std::string> newest;
    if (!days_.empty()) {
        newest = days_.front().day;
    }
    // No selection picks the newest day (the list is newest first); a selection no longer listed
    // clears the detail and moves to the newest day, or to none when the list is empty; a
    // still-listed selection is kept.
    if (!selection_) {
        if (newest) {
            setSelection(newest);
        }
    } else if (!listed(*selection_)) {
        setDetail(std::nullopt);
        setSelection(newest);
    }
    // The load succeeds only once the selection is settled, which clears any earlier list error.
    listLoad_.succeed();
    emit stateChanged();
    emit selectionChanged();
}

void HistoryViewModel::setDetail(std::optional<DayDetail> detail) {
    const std::optional<std::string> day =
        detail ? std::optional<std::string>(detail->summary.day) : std::nullopt;
    detailModel_->setDetail(std::move(detail));
    std::optional<std::pair<std::string, QStringList>> kept;
    // Swapping empties keptExpansion_ whatever happens next, so the remembered expansion is tried
    // once, on the first detail set after start, and a different day discards it.
    kept.swap(keptExpansion_);
    if (kept && day == kept->first) {
        for (const QString& session : kept->second) {
            // The detail model has just dropped every expansion for the new day, so each kept
            // session starts collapsed and this toggle expands it.
            detailModel_->toggleSession(session.toStdString());
        }
    }
    // Saved even when nothing was restored, so the memory matches the new day's own expansion.
    remember("expanded", detailModel_->expandedSessions());
}

QCoro::Task<void> HistoryViewModel::loadDetail(std::optional<std::string> day) {
    // The base class runs the fetch under the detail load rules; a missing day clears the detail
    // through setDetail.
    return loadLatestDetail<DayDetail>(
        std::move(day), [](UsageQuerying& source, std::string key) { return source.fetchDayDetail(std::move(key)); },
        [this](std::optional<DayDetail> detail) { setDetail(std::move(detail)); });
}

bool HistoryViewModel::listIsEmpty() const {
    return days_.empty();
}

bool HistoryViewModel::detailIsPresent() const {
    return detailModel_->present();
}

QString HistoryViewModel::title() const {
    return qs(HistoryTexts::daysTitle());
}

QString HistoryViewModel::countText() const {
    return QString::number(days_.size());
}

QString HistoryViewModel::emptyText() const {
    return qs(HistoryTexts::noUsageHistory());
}

QString HistoryViewModel::placeholderText() const {
    return qs(HistoryTexts::selectDayPlaceholder());
}

// Base texts, then every day row, then the detail pane, so every string on screen follows a
// language change.
void HistoryViewModel::refreshTexts() {
    BrowsingViewModel::refreshTexts();
    daysModel_->refreshAll();
    detailModel_->refreshTexts();
}

} // namespace tb
