#include "features/history/HistoryViewModel.h"

#include "features/history/HistoryRows.h"
#include "features/history/HistoryTexts.h"
#include "features/sessions/BrowsingFormat.h"
#include "features/sessions/BrowsingVariants.h"

#include <algorithm>
#include <QPointer>

namespace tb {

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
                                      this)) {}

void HistoryViewModel::start() {
    reloadList();
}

QCoro::Task<void> HistoryViewModel::reloadList() {
    UsageQuerying* source = queries();
    if (!source) {
        co_return;
    }
    const std::uint64_t request = ++listRequest_;
    loadingList_ = true;
    emit stateChanged();

    QPointer<HistoryViewModel> self(this);
    std::vector<DaySummary> days;
    std::optional<std::string> failure;
    try {
        days = co_await source->fetchDaysList(dayLimit);
    } catch (...) {
        failure = BrowsingFormat::describeFailure(std::current_exception());
    }
    // The view may have gone (a tab switch, a filter change, Reload), or a
    // newer list load owns the state.
    if (!self || request != listRequest_) {
        co_return;
    }
    if (failure) {
        listError_ = failure;
        loadingList_ = false;
        emit stateChanged();
        co_return;
    }
    daysModel_->reset([&] { days_ = std::move(days); });
    listError_.reset();
    const auto listed = [this](const std::string& key) {
        return std::any_of(days_.begin(), days_.end(), [&](const DaySummary& day) { return day.day == key; });
    };
    std::optional<std::string> newest;
    if (!days_.empty()) {
        newest = days_.front().day;
    }
    if (!selection_) {
        if (newest) {
            setSelection(newest);
        }
    } else if (!listed(*selection_)) {
        setDetail(std::nullopt);
        setSelection(newest);
    }
    loadingList_ = false;
    emit stateChanged();
    emit selectionChanged();
}

void HistoryViewModel::select(const QString& day) {
    setSelection(day.isEmpty() ? std::nullopt : std::optional<std::string>(day.toStdString()));
}

void HistoryViewModel::selectIndex(int index) {
    if (index >= 0 && index < static_cast<int>(days_.size())) {
        setSelection(days_[index].day);
    } else {
        setSelection(std::nullopt);
    }
}

void HistoryViewModel::setSelection(std::optional<std::string> day) {
    if (day == selection_) {
        return;
    }
    selection_ = day;
    emit selectionChanged();
    loadDetail(std::move(day));
}

void HistoryViewModel::setDetail(std::optional<DayDetail> detail) {
    detailModel_->setDetail(std::move(detail));
}

QCoro::Task<void> HistoryViewModel::loadDetail(std::optional<std::string> day) {
    // Every change of selection supersedes the loads before it.
    const std::uint64_t request = ++detailRequest_;
    UsageQuerying* source = queries();
    if (!day || !source) {
        setDetail(std::nullopt);
        loadingDetail_ = false;
        detailError_.reset();
        emit stateChanged();
        co_return;
    }
    loadingDetail_ = true;
    emit stateChanged();

    QPointer<HistoryViewModel> self(this);
    std::optional<DayDetail> detail;
    std::optional<std::string> failure;
    try {
        detail = co_await source->fetchDayDetail(*day);
    } catch (...) {
        failure = BrowsingFormat::describeFailure(std::current_exception());
    }
    if (!self || request != detailRequest_) {
        co_return;
    }
    if (failure) {
        detailError_ = failure;
    } else {
        detailError_.reset();
        setDetail(std::move(detail));
    }
    loadingDetail_ = false;
    emit stateChanged();
}

QString HistoryViewModel::sidebarMode() const {
    static const char* const names[] = {"loading", "error", "empty", "list"};
    return names[static_cast<int>(sidebarState())];
}

QString HistoryViewModel::detailMode() const {
    static const char* const names[] = {"loading", "error", "detail", "placeholder"};
    return names[static_cast<int>(detailState())];
}

QString HistoryViewModel::listError() const {
    return listError_ ? qs(*listError_) : QString();
}

QString HistoryViewModel::detailError() const {
    return detailError_ ? qs(*detailError_) : QString();
}

QString HistoryViewModel::selection() const {
    return selection_ ? qs(*selection_) : QString();
}

int HistoryViewModel::selectedIndex() const {
    if (!selection_) {
        return -1;
    }
    for (int i = 0; i < static_cast<int>(days_.size()); ++i) {
        if (days_[i].day == *selection_) {
            return i;
        }
    }
    return -1;
}

HistoryViewModel::SidebarState HistoryViewModel::sidebarState() const {
    if (loadingList_ && days_.empty()) {
        return SidebarState::loading;
    }
    if (listError_) {
        return SidebarState::error;
    }
    return days_.empty() ? SidebarState::empty : SidebarState::list;
}

HistoryViewModel::DetailState HistoryViewModel::detailState() const {
    if (loadingDetail_) {
        return DetailState::loading;
    }
    if (detailError_) {
        return DetailState::error;
    }
    return detailModel_->present() ? DetailState::detail : DetailState::placeholder;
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

void HistoryViewModel::refreshTexts() {
    BrowsingViewModel::refreshTexts();
    daysModel_->refreshAll();
    detailModel_->refreshTexts();
}

} // namespace tb
