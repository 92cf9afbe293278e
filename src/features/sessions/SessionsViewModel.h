#pragma once

// moc cannot parse <concepts>, which the coroutine and clock headers bring in.
#ifndef Q_MOC_RUN
#include "features/sessions/BrowsingViewModel.h"
#include "features/sessions/RowListModel.h"
#include "features/sessions/SessionDetailModel.h"

#include <optional>
#include <string>
#include <vector>
#endif
#include <QStringList>

namespace tb {

// The Sessions tab: up to 500 sessions under a search text and a sort, and the
// selected session's detail. A search change reloads 200 ms later (each
// keystroke its own reload, loading the text current when its wait ends), a
// sort change at once. Loads are numbered per kind: only the newest list load
// and the newest detail load apply their reply or failure, each busy flag is
// true exactly while the newest of its kind runs, and a new or cleared
// selection supersedes older detail loads. A list reply whose search or sort
// is out of date is dropped. A list failure shows in the sidebar until a list
// load succeeds, a detail failure in the detail column until a detail load
// succeeds. The search text is never logged.
class SessionsViewModel : public BrowsingViewModel {
    Q_OBJECT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(int sortIndex READ sortIndex WRITE setSortIndex NOTIFY sortChanged)
    Q_PROPERTY(bool showsClearButton READ showsClearButton NOTIFY searchChanged)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder NOTIFY textsChanged)
    Q_PROPERTY(QString sortTitle READ sortTitle NOTIFY textsChanged)
    Q_PROPERTY(QStringList sortLabels READ sortLabels NOTIFY textsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY textsChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY textsChanged)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(QObject* detail READ detail CONSTANT)

public:

    static constexpr auto searchDelay = std::chrono::milliseconds(200);

    explicit SessionsViewModel(QObject* parent = nullptr);

    // The view came on screen: load the list at once.
    Q_INVOKABLE void start();

    QString search() const { return search_; }
    void setSearch(const QString& search);
    Q_INVOKABLE void clearSearch() { setSearch(QString()); }
    SessionSort sort() const { return sort_; }
    void setSort(SessionSort sort);
    int sortIndex() const;
    void setSortIndex(int index);

    bool showsClearButton() const { return !search_.isEmpty(); }
    QString searchPlaceholder() const;
    QString sortTitle() const;
    QStringList sortLabels() const;
    QString emptyText() const;
    QString placeholderText() const;
    RowListModel* rows() const { return rowsModel_; }
    SessionDetailModel* detail() const { return detailModel_; }

    // The state as plain values, for tests.
    const std::vector<SessionRow>& rowList() const { return rows_; }
    const std::optional<std::string>& selectedSession() const { return selection_; }
    const std::optional<SessionDetail>& sessionDetail() const { return detailModel_->detail(); }

signals:
    void searchChanged();
    void sortChanged();

protected:
    const char* placeName() const override { return "sessions"; }
    void refreshTexts() override;
    bool listIsEmpty() const override;
    bool detailIsPresent() const override;
    int listCount() const override { return static_cast<int>(rows_.size()); }
    const std::string& keyAt(int index) const override { return rows_[index].sessionId; }
    QCoro::Task<void> loadDetail(std::optional<std::string> sessionId) override;

private:
    QCoro::Task<void> reloadList(std::chrono::milliseconds delay);

    std::vector<SessionRow> rows_;
    QString search_;
    SessionSort sort_ = SessionSort::recent;
    RowListModel* rowsModel_;
    SessionDetailModel* detailModel_;
};

} // namespace tb
