#pragma once

// moc cannot parse <concepts>, which the coroutine and clock headers bring in.
#ifndef Q_MOC_RUN
#include "app/seams/UsageQuerying.h"
#include "features/sessions/LatestLoad.h"
#include "features/sessions/RowListModel.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>
#endif
#include <QObject>
#include <QStringList>
#include <QVariantList>

namespace tb {

// The detail pane of the History tab: the chosen day's date, figures and
// models (the pane's header), and one flat row list of its sessions in which
// an expanded session is followed by its events of that day, so a list view
// builds only the rows it shows. Expanding a session with no events loads
// them; only the newest load of a row is applied, and a success clears the
// row's error.
class DayDetailModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool present READ present NOTIFY detailChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY textsChanged)
    Q_PROPERTY(QVariantList stats READ stats NOTIFY textsChanged)
    Q_PROPERTY(QString breakdownTitle READ breakdownTitle NOTIFY textsChanged)
    Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY textsChanged)
    Q_PROPERTY(QString sessionsHeading READ sessionsHeading NOTIFY textsChanged)
    Q_PROPERTY(bool hasSessions READ hasSessions NOTIFY detailChanged)
    Q_PROPERTY(QString noSessionsText READ noSessionsText NOTIFY textsChanged)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)

public:
    struct SessionState {
        bool expanded = false;
        std::vector<SessionDetail::Event> events;
        // The row's events load: only the newest one's reply is applied.
        LatestLoad load;

        bool loadingEvents() const { return load.busy(); }
        const std::optional<std::string>& errorMessage() const { return load.error(); }
    };

    struct Host {
        std::function<UsageQuerying*()> queries;
        std::function<std::string()> tokenLocale;
        std::function<Instant()> now;
    };

    explicit DayDetailModel(Host host, QObject* parent = nullptr);

    // A new day (or none) discards every row's expansion and pending load.
    void setDetail(std::optional<DayDetail> detail);
    const std::optional<DayDetail>& detail() const { return detail_; }
    bool present() const { return detail_.has_value(); }

    QString dateText() const;
    QVariantList stats() const;
    QString breakdownTitle() const;
    QVariantList modelRows() const;
    QString sessionsHeading() const;
    bool hasSessions() const { return detail_ && !detail_->sessions.empty(); }
    QString noSessionsText() const;
    RowListModel* rows() const { return rows_; }

    // Expands or collapses the session of a flat row (any row of its block).
    Q_INVOKABLE void toggle(int row);
    void toggleSession(const std::string& sessionId);
    // The details popover's rows of an event row.
    Q_INVOKABLE QVariantList eventDetails(int row) const;

    // The keyboard walks the rows a user acts on: sessions and their events.
    // The nearest such row after (`step` 1) or before (-1) `from`; `from`
    // itself when there is none that way (-1 from -1 when there is none).
    Q_INVOKABLE int focusableRow(int from, int step) const;
    // Where Page Up/Down (`pageRows` such rows), Home and End move the keys
    // from `from`; -1 for any other key.
    Q_INVOKABLE int pagedRow(int key, int from, int pageRows) const;
    // What a key does on a flat row (a KeyboardRules::Disclosure): a session
    // expands and collapses, an event opens its details, other rows nothing.
    Q_INVOKABLE int keyAction(int row, int key) const;

    const SessionState* sessionState(const std::string& sessionId) const;
    // The sessions shown expanded, in the day's order.
    QStringList expandedSessions() const;
    void refreshTexts();

signals:
    void detailChanged();
    void textsChanged();
    // A session was expanded or collapsed.
    void expansionChanged();

private:
    struct FlatRow {
        enum class Kind { session, progress, error, empty, eventHeader, event };
        Kind kind;
        int session;
        int event = -1;
    };

    std::vector<FlatRow> childRows(int session) const;
    void rebuildSession(int session);
    int sessionRowIndex(int session) const;
    QCoro::Task<void> loadEvents(int session);
    QVariantMap rowMap(int index) const;
    QVariantMap blockRowMap(int index) const;
    static QString kindName(FlatRow::Kind kind);

    Host host_;
    std::optional<DayDetail> detail_;
    std::vector<SessionState> states_;
    std::vector<FlatRow> flat_;
    // Counts the days shown, so a load started for an earlier day is dropped.
    std::uint64_t epoch_ = 0;
    RowListModel* rows_;
};

} // namespace tb
