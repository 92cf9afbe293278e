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
    Q_PROPERTY(QString selection READ selection WRITE select NOTIFY selectionChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(bool loadingList READ loadingList NOTIFY stateChanged)
    Q_PROPERTY(bool loadingDetail READ loadingDetail NOTIFY stateChanged)
    Q_PROPERTY(QString listError READ listError NOTIFY stateChanged)
    Q_PROPERTY(QString detailError READ detailError NOTIFY stateChanged)
    // "loading", "error", "empty" or "list".
    Q_PROPERTY(QString sidebarMode READ sidebarMode NOTIFY stateChanged)
    // "loading", "error", "detail" or "placeholder".
    Q_PROPERTY(QString detailMode READ detailMode NOTIFY stateChanged)
    Q_PROPERTY(bool showsClearButton READ showsClearButton NOTIFY searchChanged)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder NOTIFY textsChanged)
    Q_PROPERTY(QString sortTitle READ sortTitle NOTIFY textsChanged)
    Q_PROPERTY(QStringList sortLabels READ sortLabels NOTIFY textsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY textsChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY textsChanged)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(QObject* detail READ detail CONSTANT)

public:
    enum class SidebarState { loading, error, empty, list };
    enum class DetailState { loading, error, detail, placeholder };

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
    QString selection() const;
    // An empty identifier clears the selection.
    void select(const QString& sessionId);
    Q_INVOKABLE void selectIndex(int index);
    int selectedIndex() const;

    bool loadingList() const { return loadingList_; }
    bool loadingDetail() const { return loadingDetail_; }
    QString listError() const;
    QString detailError() const;
    SidebarState sidebarState() const;
    DetailState detailState() const;
    QString sidebarMode() const;
    QString detailMode() const;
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
    const std::optional<std::string>& listErrorMessage() const { return listError_; }
    const std::optional<std::string>& detailErrorMessage() const { return detailError_; }

signals:
    void searchChanged();
    void sortChanged();
    void selectionChanged();
    void stateChanged();

protected:
    void refreshTexts() override;

private:
    QCoro::Task<void> reloadList(std::chrono::milliseconds delay);
    QCoro::Task<void> loadDetail(std::optional<std::string> sessionId);
    void setSelection(std::optional<std::string> sessionId);

    std::vector<SessionRow> rows_;
    QString search_;
    SessionSort sort_ = SessionSort::recent;
    std::optional<std::string> selection_;
    bool loadingList_ = false;
    bool loadingDetail_ = false;
    std::optional<std::string> listError_;
    std::optional<std::string> detailError_;
    std::uint64_t listRequest_ = 0;
    std::uint64_t detailRequest_ = 0;
    RowListModel* rowsModel_;
    SessionDetailModel* detailModel_;
};

} // namespace tb
