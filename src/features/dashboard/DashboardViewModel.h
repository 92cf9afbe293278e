#pragma once

#include "core/analytics/Instant.h"
#include "features/dashboard/DashboardRules.h"
#include "features/dashboard/ForecastModel.h"
#include "features/dashboard/HeatmapModel.h"
#include "features/dashboard/TrendSeries.h"
#include "services/platform/ServiceClock.h"

#include <map>
#include <memory>
#include <optional>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

namespace tb {

class AppEnvironment;
class LocalizationStore;
class SettingsStore;

// Everything the Dashboard tab shows, worked out from the application state
// and the settings each time it is read; the view only lays it out. Its own
// state is the Trends card's range, stacking and chosen day and the heatmap's
// hovered day, which start over when the tab is built anew.
class DashboardViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* environment READ environment WRITE setEnvironment NOTIFY changed)
    Q_PROPERTY(QObject* settings READ settings WRITE setSettings NOTIFY changed)

    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
    Q_PROPERTY(bool hintVisible READ hintVisible NOTIFY statusChanged)
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY statusChanged)
    Q_PROPERTY(bool hasOverview READ hasOverview NOTIFY changed)
    Q_PROPERTY(bool updating READ updating NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY statusChanged)
    Q_PROPERTY(QVariantMap statline READ statline NOTIFY statusChanged)
    Q_PROPERTY(QVariantList forecastCards READ forecastCards NOTIFY forecastChanged)
    Q_PROPERTY(QVariantList metrics READ metrics NOTIFY changed)
    Q_PROPERTY(bool showHeatmap READ showHeatmap NOTIFY changed)
    Q_PROPERTY(int heatmapColumns READ heatmapColumns NOTIFY changed)
    Q_PROPERTY(QVariantList heatmapColors READ heatmapColors NOTIFY changed)
    Q_PROPERTY(QVariantList heatmapMonths READ heatmapMonths NOTIFY changed)
    Q_PROPERTY(QVariantList heatmapLegend READ heatmapLegend NOTIFY changed)
    Q_PROPERTY(QVariantMap heatmapBubble READ heatmapBubble NOTIFY hoverChanged)
    Q_PROPERTY(QStringList stackLabels READ stackLabels NOTIFY changed)
    Q_PROPERTY(int stackIndex READ stackIndex NOTIFY trendsChanged)
    Q_PROPERTY(QVariantList rangeButtons READ rangeButtons NOTIFY trendsChanged)
    Q_PROPERTY(bool trendsHasContent READ trendsHasContent NOTIFY trendsChanged)
    Q_PROPERTY(int trendDayCount READ trendDayCount NOTIFY trendsChanged)
    Q_PROPERTY(QVariantMap trendTooltip READ trendTooltip NOTIFY trendSelectionChanged)
    Q_PROPERTY(QVariantList legendRows READ legendRows NOTIFY trendsChanged)
    Q_PROPERTY(QString trendStatline READ trendStatline NOTIFY trendsChanged)
    Q_PROPERTY(QVariantMap composition READ composition NOTIFY changed)

public:
    explicit DashboardViewModel(QObject* parent = nullptr);
    ~DashboardViewModel() override;

    QObject* environment() const;
    void setEnvironment(QObject* environment);
    QObject* settings() const;
    void setSettings(QObject* settings);

    // The system locale for amounts, percentages and dates (ICU name), and
    // its first weekday (1 Sunday … 7 Saturday).
    void setSystemLocale(std::string locale, int firstWeekday);

    QVariantMap texts() const;
    bool hintVisible() const;
    bool hasOverview() const { return currentSnapshot() != nullptr; }
    // A snapshot is on screen but was read for another filter or other
    // providers: the page keeps it, marked as updating, until the new one comes.
    bool updating() const;
    QString emptyTitle() const;
    QVariantMap statline() const;
    // The last failure the user must hear of (a scan that could not import
    // every file, a damaged database), else empty.
    QString errorLine() const;
    QVariantList forecastCards() const;
    QVariantList metrics() const;
    bool showHeatmap() const;
    int heatmapColumns() const;
    QVariantList heatmapColors() const;
    QVariantList heatmapMonths() const;
    QVariantList heatmapLegend() const;
    QVariantMap heatmapBubble() const;
    QStringList stackLabels() const;
    int stackIndex() const { return static_cast<int>(trendStack_); }
    QVariantList rangeButtons() const;
    bool trendsHasContent() const;
    int trendDayCount() const;
    QVariantMap trendTooltip() const;
    QVariantList legendRows() const;
    QString trendStatline() const;
    QVariantMap composition() const;

    // The snapshot on screen: the state's, when it was read for the filter
    // and the providers in force now; else none (the empty state).
    const DashboardSnapshot* currentSnapshot() const;
    // The Trends card's input; its day lists are copied out of the snapshot
    // once per change, not for every figure read from it.
    const TrendsSection& trendsSection() const;
    ForecastInputs forecastInputs() const;
    std::string tokenLocale() const;

    // The tab was shown: ask for one refresh, and another at the next local midnight.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void dismissHint();
    Q_INVOKABLE void showMenuBarHelp();
    Q_INVOKABLE void setRange(int index);
    Q_INVOKABLE void setStack(int index);
    // A day of the chart's window by index; -1 for none.
    Q_INVOKABLE void selectTrendDay(int index);
    // The pointer over the heatmap grid, in grid coordinates.
    Q_INVOKABLE void hoverHeatmap(double x, double y);
    Q_INVOKABLE void leaveHeatmap();
    // The keys over the heatmap's days (cells numbered by week, seven to a
    // week): the cell a key moves to from `cell`, only ever a day of the
    // range: Left and Right a week, Up and Down a day of the same week,
    // Home the first day and End the newest, where a cell that is no day
    // starts too. -1 for any other key or an empty heatmap.
    Q_INVOKABLE int heatmapCellForKey(int key, int cell) const;
    // Shows the bubble of a cell as the pointer resting on it does.
    Q_INVOKABLE void showHeatmapCell(int cell);
    // The heatmap bubble's left edge in grid coordinates: centred on the
    // bubble's anchor, kept inside the part of the grid the scroll view shows.
    Q_INVOKABLE static double heatmapBubbleX(double anchorX, double bubbleWidth, double visibleLeft,
                                             double visibleWidth);
    // The Trends day tooltip's left edge in the chart's coordinates: beside
    // the rule at `ruleX`, kept inside the chart's width.
    Q_INVOKABLE static double trendTooltipX(double ruleX, double tooltipWidth, double chartWidth);
    // Fills a Qt Charts bar series and its two category axes.
    Q_INVOKABLE void fillTrendChart(QObject* series, QObject* xAxis, QObject* yAxis) const;

signals:
    void changed();
    // The hint, the empty state's title and the statline: each read afresh.
    void statusChanged();
    void forecastChanged();
    void trendsChanged();
    void trendSelectionChanged();
    void hoverChanged();

private:
    // Each property is worked out once per change of what it reads: a view
    // binds hundreds of times to the same list.
    class Memo {
    public:
        template <class F> QVariant get(const char* key, F&& compute) const {
            auto found = values_.find(key);
            if (found == values_.end()) {
                found = values_.emplace(key, QVariant::fromValue(compute())).first;
            }
            return found->second;
        }
        void clear() { values_.clear(); }

    private:
        mutable std::map<std::string, QVariant> values_;
    };

    // Everything anew: a new snapshot, scope, setting, locale or theme.
    void announce();
    // Only the Forecast cards read the live limits and the billing blocks.
    void forecastInputsChanged();
    void trendsInvalidated();
    QVariantMap computeTrendTooltip() const;
    QVariantMap computeComposition() const;
    QVariantList computeForecastCards() const;
    QVariantList computeHeatmapColors() const;
    QVariantList computeHeatmapMonths() const;
    QVariantList computeLegendRows() const;
    QString computeTrendStatline() const;
    void armMidnightRefresh();
    Instant now() const;
    std::set<std::string> enabledProviders() const;
    std::set<std::string> settingsProviders() const;
    ProviderFilter filter() const;

    QPointer<AppEnvironment> environment_;
    QPointer<SettingsStore> settings_;
    std::string systemLocale_;
    int firstWeekday_ = 1;

    TrendRange trendRange_ = TrendRange::last30d;
    TrendStack trendStack_ = TrendStack::provider;
    std::optional<Instant> selectedDay_;

    struct HoveredCell {
        int column = 0;
        int row = 0;
        HeatmapModel::Cell cell;
    };
    std::optional<HoveredCell> hoveredCell_;

    // The heatmap of the current snapshot, laid out once per change.
    const HeatmapModel* heatmapModel() const;
    mutable std::optional<HeatmapModel> heatmap_;
    mutable std::optional<TrendsSection> trendsSection_;
    Memo page_;
    Memo trends_;
    Memo selection_;
    Memo forecast_;
    std::unique_ptr<ServiceClock::ScheduledCall> midnightRefresh_;
    QTimer minuteTick_;
};

} // namespace tb
