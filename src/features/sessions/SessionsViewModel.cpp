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
    reloadList(std::chrono::milliseconds(0));
}

void SessionsViewModel::setSearch(const QString& search) {
    if (search == search_) {
        return;
    }
    search_ = search;
    emit searchChanged();
    reloadList(searchDelay);
}

void SessionsViewModel::setSort(SessionSort sort) {
    if (sort == sort_) {
        return;
    }
    sort_ = sort;
    emit sortChanged();
    reloadList(std::chrono::milliseconds(0));
}

int SessionsViewModel::sortIndex() const {
    return static_cast<int>(std::find(allSessionSorts.begin(), allSessionSorts.end(), sort_) -
                            allSessionSorts.begin());
}

void SessionsViewModel::setSortIndex(int index) {
    if (index >= 0 && index < static_cast<int>(allSessionSorts.size())) {
        setSort(allSessionSorts[index]);
    }
}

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
    const std::uint64_t request = ++listRequest_;
    loadingList_ = true;
    emit stateChanged();

    std::vector<SessionRow> rows;
    std::optional<std::string> failure;
    try {
        rows = co_await source->fetchSessionsList(sort, search.toStdString());
    } catch (...) {
        failure = BrowsingFormat::describeFailure(std::current_exception());
    }
    if (!self || request != listRequest_) {
        co_return;
    }
    if (failure) {
        listError_ = failure;
        loadingList_ = false;
        emit stateChanged();
        co_return;
    }
    if (search != search_ || sort != sort_) {
        // A reload started by that change brings the matching rows.
        loadingList_ = false;
        emit stateChanged();
        co_return;
    }
    rowsModel_->reset([&] { rows_ = std::move(rows); });
    listError_.reset();
    if (selection_ && std::none_of(rows_.begin(), rows_.end(),
                                   [&](const SessionRow& row) { return row.sessionId == *selection_; })) {
        setSelection(std::nullopt);
    }
    loadingList_ = false;
    emit stateChanged();
    emit selectionChanged();
}

QString SessionsViewModel::selection() const {
    return selection_ ? qs(*selection_) : QString();
}

void SessionsViewModel::select(const QString& sessionId) {
    setSelection(sessionId.isEmpty() ? std::nullopt : std::optional<std::string>(sessionId.toStdString()));
}

void SessionsViewModel::selectIndex(int index) {
    if (index >= 0 && index < static_cast<int>(rows_.size())) {
        setSelection(rows_[index].sessionId);
    } else {
        setSelection(std::nullopt);
    }
}

int SessionsViewModel::selectedIndex() const {
    if (!selection_) {
        return -1;
    }
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        if (rows_[i].sessionId == *selection_) {
            return i;
        }
    }
    return -1;
}

void SessionsViewModel::setSelection(std::optional<std::string> sessionId) {
    if (sessionId == selection_) {
        return;
    }
    selection_ = sessionId;
    emit selectionChanged();
    loadDetail(std::move(sessionId));
}

QCoro::Task<void> SessionsViewModel::loadDetail(std::optional<std::string> sessionId) {
    const std::uint64_t request = ++detailRequest_;
    UsageQuerying* source = queries();
    if (!sessionId || !source) {
        detailModel_->setDetail(std::nullopt);
        loadingDetail_ = false;
        detailError_.reset();
        emit stateChanged();
        co_return;
    }
    loadingDetail_ = true;
    emit stateChanged();

    QPointer<SessionsViewModel> self(this);
    std::optional<SessionDetail> detail;
    std::optional<std::string> failure;
    try {
        detail = co_await source->fetchSessionDetail(*sessionId);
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
        detailModel_->setDetail(std::move(detail));
    }
    loadingDetail_ = false;
    emit stateChanged();
}

QString SessionsViewModel::sidebarMode() const {
    static const char* const names[] = {"loading", "error", "empty", "list"};
    return names[static_cast<int>(sidebarState())];
}

QString SessionsViewModel::detailMode() const {
    static const char* const names[] = {"loading", "error", "detail", "placeholder"};
    return names[static_cast<int>(detailState())];
}

QString SessionsViewModel::listError() const {
    return listError_ ? qs(*listError_) : QString();
}

QString SessionsViewModel::detailError() const {
    return detailError_ ? qs(*detailError_) : QString();
}

SessionsViewModel::SidebarState SessionsViewModel::sidebarState() const {
    if (loadingList_ && rows_.empty()) {
        return SidebarState::loading;
    }
    if (listError_) {
        return SidebarState::error;
    }
    return rows_.empty() ? SidebarState::empty : SidebarState::list;
}

SessionsViewModel::DetailState SessionsViewModel::detailState() const {
    if (loadingDetail_) {
        return DetailState::loading;
    }
    if (detailError_) {
        return DetailState::error;
    }
    return detailModel_->present() ? DetailState::detail : DetailState::placeholder;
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

void SessionsViewModel::refreshTexts() {
    BrowsingViewModel::refreshTexts();
    rowsModel_->refreshAll();
    detailModel_->refreshTexts();
}

} // namespace tb
