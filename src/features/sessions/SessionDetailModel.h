#pragma once

// moc cannot parse <concepts>, which the coroutine and clock headers bring in.
#ifndef Q_MOC_RUN
#include "core/analytics/ReadModels.h"
#include "features/sessions/RowListModel.h"

#include <functional>
#include <optional>
#endif
#include <QObject>
#include <QVariantList>

namespace tb {

// The detail pane of the Sessions tab: the session's header and figures, its
// cost per model, its sub-agents (the pane's header) and its events as rows,
// so a list view builds only the events it shows.
class SessionDetailModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool present READ present NOTIFY detailChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(bool hasProject READ hasProject NOTIFY detailChanged)
    Q_PROPERTY(QString projectName READ projectName NOTIFY detailChanged)
    Q_PROPERTY(QString projectHelp READ projectHelp NOTIFY detailChanged)
    Q_PROPERTY(QString nickname READ nickname NOTIFY detailChanged)
    Q_PROPERTY(QString modelId READ modelId NOTIFY detailChanged)
    Q_PROPERTY(bool inferred READ inferred NOTIFY detailChanged)
    Q_PROPERTY(QString inferredText READ inferredText NOTIFY textsChanged)
    Q_PROPERTY(QString inferredHelp READ inferredHelp NOTIFY textsChanged)
    Q_PROPERTY(QString sessionId READ sessionId NOTIFY detailChanged)
    Q_PROPERTY(QVariantList stats READ stats NOTIFY textsChanged)
    // "none", "single" or "multiple".
    Q_PROPERTY(QString breakdownMode READ breakdownMode NOTIFY detailChanged)
    Q_PROPERTY(QString breakdownTitle READ breakdownTitle NOTIFY textsChanged)
    Q_PROPERTY(QVariantList breakdownRows READ breakdownRows NOTIFY textsChanged)
    Q_PROPERTY(bool hasSubagents READ hasSubagents NOTIFY detailChanged)
    Q_PROPERTY(QString subagentsHeading READ subagentsHeading NOTIFY textsChanged)
    Q_PROPERTY(QVariantList subagents READ subagents NOTIFY textsChanged)
    Q_PROPERTY(QString timelineHeading READ timelineHeading NOTIFY textsChanged)
    Q_PROPERTY(bool hasEvents READ hasEvents NOTIFY detailChanged)
    Q_PROPERTY(QString emptyTimelineText READ emptyTimelineText NOTIFY textsChanged)
    Q_PROPERTY(QVariantMap columns READ columns NOTIFY textsChanged)
    Q_PROPERTY(QObject* events READ events CONSTANT)

public:
    // No models: nothing; one: a single row without heading; more: a heading and a row each.
    enum class BreakdownForm { none, single, multiple };

    explicit SessionDetailModel(std::function<std::string()> tokenLocale, QObject* parent = nullptr);

    void setDetail(std::optional<SessionDetail> detail);
    const std::optional<SessionDetail>& detail() const { return detail_; }
    bool present() const { return detail_.has_value(); }

    QString title() const;
    bool hasProject() const;
    QString projectName() const;
    QString projectHelp() const;
    QString nickname() const;
    QString modelId() const;
    bool inferred() const;
    QString inferredText() const;
    QString inferredHelp() const;
    QString sessionId() const;
    QVariantList stats() const;
    BreakdownForm breakdownForm() const;
    QString breakdownMode() const;
    QString breakdownTitle() const;
    QVariantList breakdownRows() const;
    bool hasSubagents() const;
    QString subagentsHeading() const;
    QVariantList subagents() const;
    QString timelineHeading() const;
    bool hasEvents() const;
    QString emptyTimelineText() const;
    QVariantMap columns() const;
    RowListModel* events() const { return events_; }

    Q_INVOKABLE QVariantList eventDetails(int row) const;
    void refreshTexts();

signals:
    void detailChanged();
    void textsChanged();

private:
    std::function<std::string()> tokenLocale_;
    std::optional<SessionDetail> detail_;
    RowListModel* events_;
};

// "Started": the start time as month, day, hour and minute, or the stored
// text when it is not ISO 8601.
std::string shortDate(const std::string& text);

} // namespace tb
