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
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY textsChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY textsChanged)
    Q_PROPERTY(QObject* days READ days CONSTANT)
    Q_PROPERTY(QObject* detail READ detail CONSTANT)

public:
    static constexpr int dayLimit = 365;

    explicit HistoryViewModel(QObject* parent = nullptr);

    // The view came on screen: load the list.
    Q_INVOKABLE void start();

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

protected:
    const char* placeName() const override { return "history"; }
    void refreshTexts() override;
    bool listIsEmpty() const override;
    bool detailIsPresent() const override;
    int listCount() const override { return static_cast<int>(days_.size()); }
    const std::string& keyAt(int index) const override { return days_[index].day; }
    QCoro::Task<void> loadDetail(std::optional<std::string> day) override;

private:
    QCoro::Task<void> reloadList();
    void setDetail(std::optional<DayDetail> detail);

    std::vector<DaySummary> days_;
    // The sessions the window kept expanded, given back when their day shows.
    std::optional<std::pair<std::string, QStringList>> keptExpansion_;
    RowListModel* daysModel_;
    DayDetailModel* detailModel_;
};

} // namespace tb
