#pragma once

// moc cannot parse <concepts>, which the coroutine and clock headers bring in.
#ifndef Q_MOC_RUN
#include "features/history/DayDetailModel.h"
#include "features/sessions/BrowsingViewModel.h"
#include "features/sessions/RowListModel.h"

#include <optional>
#include <string>
#include <vector>
#endif

namespace tb {

// The History tab: the last 365 days with usage, newest first, and the chosen
// day's detail. A new view model selects the newest day once the list has
// loaded. Loads are numbered per kind (the list, the day's detail): only the
// newest one's reply or failure is applied, its busy flag is true exactly
// while it runs, and a new or cleared selection supersedes every older
// detail load. A failed list shows its error in the sidebar until a list
// load succeeds; a failed detail shows its error in the detail column until a
// detail load succeeds, and the list stays usable.
class HistoryViewModel : public BrowsingViewModel {
    Q_OBJECT
    Q_PROPERTY(bool loadingList READ loadingList NOTIFY stateChanged)
    Q_PROPERTY(bool loadingDetail READ loadingDetail NOTIFY stateChanged)
    Q_PROPERTY(QString listError READ listError NOTIFY stateChanged)
    Q_PROPERTY(QString detailError READ detailError NOTIFY stateChanged)
    Q_PROPERTY(QString selection READ selection WRITE select NOTIFY selectionChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    // "loading", "error", "empty" or "list".
    Q_PROPERTY(QString sidebarMode READ sidebarMode NOTIFY stateChanged)
    // "loading", "error", "detail" or "placeholder".
    Q_PROPERTY(QString detailMode READ detailMode NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY textsChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY textsChanged)
    Q_PROPERTY(QObject* days READ days CONSTANT)
    Q_PROPERTY(QObject* detail READ detail CONSTANT)

public:
    enum class SidebarState { loading, error, empty, list };
    enum class DetailState { loading, error, detail, placeholder };

    static constexpr int dayLimit = 365;

    explicit HistoryViewModel(QObject* parent = nullptr);

    // The view came on screen: load the list.
    Q_INVOKABLE void start();
    // Choose a day by its key; an empty key clears the selection.
    void select(const QString& day);
    Q_INVOKABLE void selectIndex(int index);

    bool loadingList() const { return loadingList_; }
    bool loadingDetail() const { return loadingDetail_; }
    QString listError() const;
    QString detailError() const;
    QString selection() const;
    int selectedIndex() const;
    SidebarState sidebarState() const;
    DetailState detailState() const;
    QString sidebarMode() const;
    QString detailMode() const;
    QString title() const;
    QString countText() const;
    QString emptyText() const;
    QString placeholderText() const;
    RowListModel* days() const { return daysModel_; }
    DayDetailModel* detail() const { return detailModel_; }

    // The state as plain values, for tests.
    const std::vector<DaySummary>& dayList() const { return days_; }
    const std::optional<std::string>& selectedDay() const { return selection_; }
    const std::optional<DayDetail>& dayDetail() const { return detailModel_->detail(); }
    const std::optional<std::string>& listErrorMessage() const { return listError_; }
    const std::optional<std::string>& detailErrorMessage() const { return detailError_; }

signals:
    void stateChanged();
    void selectionChanged();

protected:
    void refreshTexts() override;

private:
    QCoro::Task<void> reloadList();
    QCoro::Task<void> loadDetail(std::optional<std::string> day);
    void setSelection(std::optional<std::string> day);
    void setDetail(std::optional<DayDetail> detail);

    std::vector<DaySummary> days_;
    std::optional<std::string> selection_;
    bool loadingList_ = false;
    bool loadingDetail_ = false;
    std::optional<std::string> listError_;
    std::optional<std::string> detailError_;
    std::uint64_t listRequest_ = 0;
    std::uint64_t detailRequest_ = 0;
    RowListModel* daysModel_;
    DayDetailModel* detailModel_;
};

} // namespace tb
