/*
 * A QML-facing view model that turns the app environment's snapshots and the settings into
 * ready-to-draw maps and lists for the Dashboard tab: the statline, the Forecast cards, the
 * Activity strip and heatmap, the Trends chart and the Composition bars. Reads are memoised in
 * four caches (page_, forecast_, trends_, selection_) plus the built heatmap_ and trendsSection_.
 * announce clears all of them and emits every change signal, while the narrower slots clear only
 * their own cache. QML sets environment and settings, and each setter rewires the signals that
 * drive these invalidations. While a snapshot for a new scope is pending, filter and
 * enabledProviders report the scope of the snapshot on screen.
 */
#include "features/dashboard/DashboardViewModel.h"

#include "app/AppEnvironment.h"
#include "core/analytics/LocalCalendar.h"
#include "core/l10n/L10n.h"
#include "features/dashboard/CompositionModel.h"
#include "features/dashboard/DashboardFormat.h"
#include "features/dashboard/DashboardTexts.h"
#include "features/mainwindow/WindowOpener.h"
#include "features/shared/OverlayPlacement.h"
#include "features/shared/Theme.h"
#include "services/settings/SettingsStore.h"

#include <algorithm>
#include <cmath>
#include <QAbstractBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QLocale>
#include <QPen>

namespace tb {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QString text(const char* english, const char* chinese) {
    return q(pickText(english, chinese));
}

QColor color(const ThemeRgba& rgba) {
    return Theme::toColor(rgba);
}

ThemeRgba rgba(const QColor& c) {
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

std::string systemLocaleName() {
    return DashboardFormat::normalisedSystemLocale(QLocale::system().name().toStdString());
}

// Qt numbers Monday 1 … Sunday 7; calendars Sunday 1 … Saturday 7.
int systemFirstWeekday() {
    // Example: Qt's Sunday is 7, and 7 % 7 + 1 = 1. Monday (1) gives 2, and Saturday (6) gives 7.
    return static_cast<int>(QLocale::system().firstDayOfWeek()) % 7 + 1;
}

// The pitch of one cell plus its gap. It is the distance between neighbouring columns and rows,
// used both to place cells and to hit-test them.
constexpr double heatmapStep = HeatmapGeometry::cell + HeatmapGeometry::gap;

} // namespace

// The system locale and first weekday are read once here. setSystemLocale can replace both later.
DashboardViewModel::DashboardViewModel(QObject* parent)
    : QObject(parent), systemLocale_(systemLocaleName()), firstWeekday_(systemFirstWeekday()) {
    // The Forecast rows count down between refreshes.
    minuteTick_.setInterval(60'000);
    // Only the forecast cache is dropped, so the cards are recomputed against a fresh now() on
    // their next read.
    connect(&minuteTick_, &QTimer::timeout, this, [this] {
        forecast_.clear();
        emit forecastChanged();
    });
    minuteTick_.start();
    // An appearance change redoes everything, because theme colours are built into the cached
    // heatmap colours, the trends section and the composition rows.
    connect(&Theme::shared(), &Theme::appearanceChanged, this, &DashboardViewModel::announce);
}

DashboardViewModel::~DashboardViewModel() = default;

QObject* DashboardViewModel::environment() const {
    return environment_.data();
}

void DashboardViewModel::setEnvironment(QObject* object) {
    // Cuts every connection from the old environment to this object first, so an environment that
    // has been replaced can no longer trigger invalidations here.
    if (environment_) {
        disconnect(environment_, nullptr, this, nullptr);
    }
    // An object that is not an AppEnvironment yields null, which leaves the view model without an
    // environment.
    environment_ = qobject_cast<AppEnvironment*>(object);
    if (environment_) {
        // A refresh changes several of these in a row: each change redoes
        // only what reads it (the whole tab, with its chart, only for a new
        // snapshot or scope).
        for (auto signal :
             {&AppEnvironment::dashboardSnapshotChanged, &AppEnvironment::providerFilterChanged}) {
            connect(environment_, signal, this, &DashboardViewModel::announce);
        }
        // These inputs feed only the Forecast cards, so only that cache is cleared.
        for (auto signal : {&AppEnvironment::billingBlocksChanged, &AppEnvironment::latestRateLimitsChanged,
                            &AppEnvironment::latestClaudeUsageChanged}) {
            connect(environment_, signal, this, &DashboardViewModel::forecastInputsChanged);
        }
        // The reads these signals affect (statline, error line, hint, empty title) are computed
        // directly on each read. Emitting statusChanged is enough; no cache is cleared.
        for (auto signal :
             {&AppEnvironment::menuBarSnapshotChanged, &AppEnvironment::isLoadingDashboardChanged,
              &AppEnvironment::menuBarUnreachableChanged, &AppEnvironment::lastErrorChanged}) {
            connect(environment_, signal, this, &DashboardViewModel::statusChanged);
        }
    }
    // Runs even when the object is null, so every binding is read again against the new state.
    announce();
}

QObject* DashboardViewModel::settings() const {
    return settings_.data();
}

void DashboardViewModel::setSettings(QObject* object) {
    if (settings_) {
        disconnect(settings_, nullptr, this, nullptr);
    }
    settings_ = qobject_cast<SettingsStore*>(object);
    if (settings_) {
        // Each of these settings can reach the filter, a locale or the display mode, so every one
        // of them clears all caches through announce.
        for (auto signal :
             {&SettingsStore::enabledProvidersChanged, &SettingsStore::menuBarHeadlineWindowChanged,
              &SettingsStore::firstRunHintDismissedChanged, &SettingsStore::tokenUnitLanguageChanged,
              &SettingsStore::quotaDisplayModeChanged}) {
            connect(settings_, signal, this, &DashboardViewModel::announce);
        }
    }
    announce();
}

void DashboardViewModel::setSystemLocale(std::string locale, int firstWeekday) {
    systemLocale_ = std::move(locale);
    firstWeekday_ = firstWeekday;
    announce();
}

// Drops both built models and all four caches, then emits every signal so QML reads each binding
// again. The next reads rebuild everything lazily.
void DashboardViewModel::announce() {
    heatmap_.reset();
    trendsSection_.reset();
    page_.clear();
    trends_.clear();
    selection_.clear();
    forecast_.clear();
    emit changed();
    emit statusChanged();
    emit forecastChanged();
    emit trendsChanged();
    emit trendSelectionChanged();
    emit hoverChanged();
}

Instant DashboardViewModel::now() const {
    // Prefers the environment's clock, so the forecasts and the midnight timer follow the same
    // time source. Without an environment it uses the wall clock.
    return environment_ ? environment_->now() : std::chrono::system_clock::now();
}

std::set<std::string> DashboardViewModel::settingsProviders() const {
    return settings_ ? settings_->enabledProviders() : std::set<std::string>{};
}

// While a new scope's snapshot is on its way the page stays drawn for the
// scope of the snapshot it shows, dimmed as updating: the old figures never
// stand under the new filter.
std::set<std::string> DashboardViewModel::enabledProviders() const {
    // updating() is true only when a snapshot and its scope exist, so reading the scope here is
    // covered by that call.
    if (updating()) {
        return environment_->dashboardSnapshotScope()->enabledProviders;
    }
    return settingsProviders();
}

ProviderFilter DashboardViewModel::filter() const {
    if (updating()) {
        return environment_->dashboardSnapshotScope()->filter;
    }
    return environment_ ? environment_->providerFilter() : ProviderFilter::all;
}

std::string DashboardViewModel::tokenLocale() const {
    return settings_ ? settings_->tokenFormatLocale() : std::string("en");
}

const DashboardSnapshot* DashboardViewModel::currentSnapshot() const {
    // A snapshot counts only when a scope is stored beside it. Without the scope nothing is drawn,
    // and updating() is false.
    if (!environment_ || !environment_->dashboardSnapshot() || !environment_->dashboardSnapshotScope()) {
        return nullptr;
    }
    return &*environment_->dashboardSnapshot();
}

bool DashboardViewModel::updating() const {
    // Example: if the filter switches from all to claude before the new snapshot arrives, this is
    // true and the page stays drawn for the all scope.
    return currentSnapshot() &&
           !DashboardRules::snapshotMatchesScope(environment_->dashboardSnapshotScope(),
                                                 environment_->providerFilter(), settingsProviders());
}

// --- Page ------------------------------------------------------------------

QVariantMap DashboardViewModel::texts() const {
    // Kept in page_, so these strings stay in the language that was active at their first read
    // until announce clears them.
    return page_
        .get(
            "texts",
            [] {
                return QVariantMap{
                    {"hintTitle", q(L10n::menuBarHiddenHintTitle())},
                    {"hintBody", q(L10n::menuBarHiddenHintBody())},
                    {"showMeHow", text("Show me how", "教我找回图标")},
                    {"gotIt", text("Got it", "知道了")},
                    {"emptyLine", q(L10n::dashboardEmptyScanLine())},
                    {"forecastTitle", q(ForecastSection::title())},
                    {"trendsTitle", text("Trends", "趋势")},
                    {"noData", text("No data yet", "暂无数据")},
                    {"activityTitle", text("Activity", "使用画像")},
                    {"noActivity", text("No activity recorded yet", "暂无活跃记录")},
                    {"heatmapTitle", text("Token activity", "Token 活跃度")},
                    {"less", text("Less", "少")},
                    {"more", text("More", "多")},
                    {"compositionTitle", text("Composition", "构成")},
                    {"topModelsTitle", text("Top models · last 30 days", "Top 模型 · 近 30 天")},
                    {"byToolTitle", text("By tool · last 30 days", "按工具 · 近 30 天")},
                    {"noSpend", text("No spend recorded in the last 30 days.", "近 30 天未记录到任何花费。")},
                };
            })
        .toMap();
}

QString DashboardViewModel::errorLine() const {
    // Returns an empty QString when there is no environment or no error.
    const auto error = environment_ ? environment_->lastError() : std::nullopt;
    return error ? QString::fromStdString(*error) : QString();
}

bool DashboardViewModel::hintVisible() const {
    // Both objects must be attached; if either one is missing, the hint stays hidden.
    return environment_ && settings_ &&
           DashboardRules::hiddenIconHintVisible(environment_->menuBarUnreachable(),
                                                 settings_->firstRunHintDismissed());
}

QString DashboardViewModel::emptyTitle() const {
    return q(DashboardRules::emptyStateTitle(environment_ && environment_->isLoadingDashboard()));
}

QVariantMap DashboardViewModel::statline() const {
    // Falls back to the 7-day window when no settings are attached.
    const HeadlineWindow window = settings_ ? settings_->menuBarHeadlineWindow() : HeadlineWindow::last7d;
    const auto line =
        DashboardRules::statline(environment_ ? environment_->menuBarSnapshot() : std::nullopt, filter(),
                                 enabledProviders(), window, tokenLocale(), systemLocale_);
    return {{"text", q(line.text)}, {"hasUsage", line.hasUsage}, {"help", q(line.help)}};
}

// --- Forecast ----------------------------------------------------------------

ForecastInputs DashboardViewModel::forecastInputs() const {
    ForecastInputs inputs;
    // The Codex quota comes from the snapshot. The blocks, the Claude usage and the live rate
    // limits come straight from the environment.
    if (const auto* snapshot = currentSnapshot()) {
        inputs.codexQuota = snapshot->codexQuota;
    }
    if (environment_) {
        inputs.blocks = environment_->billingBlocks();
        inputs.claudeUsage = environment_->latestClaudeUsage();
        inputs.liveCodexRateLimits = environment_->latestRateLimits();
    }
    inputs.providerFilter = filter();
    inputs.enabledProviders = enabledProviders();
    return inputs;
}

QVariantList DashboardViewModel::computeForecastCards() const {
    const Instant at = now();
    // Only an explicit remaining setting picks the remaining mode. Missing settings mean used.
    const ForecastDisplayMode mode =
        settings_ && settings_->quotaDisplayMode() == SettingsStore::QuotaDisplayMode::remaining
            ? ForecastDisplayMode::remaining
            : ForecastDisplayMode::used;
    QVariantList cards;
    for (const auto& card : ForecastSection::cards(forecastInputs(), at)) {
        QVariantList rows;
        for (const auto& row : card.rows) {
            // Every row is rendered against the same instant taken at the start, so all rows in
            // one pass agree on the time.
            const auto state = QuotaProgressRow::render(row, mode, at);
            rows.append(QVariantMap{{"title", q(state.title)},
                                    {"percentText", q(state.percentText)},
                                    {"fraction", state.fraction},
                                    {"alert", state.alert},
                                    {"trailingText", q(state.trailingText)},
                                    {"trailingIsEstimate", state.trailingIsEstimate}});
        }
        // An absent tooltip or pace text becomes an empty string for QML.
        cards.append(QVariantMap{{"provider", q(card.provider)},
                                 {"label", q(card.label)},
                                 {"accent", color(DashboardTheme::providerColor(card.provider))},
                                 {"tooltip", q(card.tooltip.value_or(""))},
                                 {"isEmpty", card.isEmpty},
                                 {"emptyText", q(card.emptyText)},
                                 {"rows", rows},
                                 {"paceText", q(card.paceText.value_or(""))}});
    }
    return cards;
}

// --- Activity ------------------------------------------------------------------

QVariantList DashboardViewModel::metrics() const {
    QVariantList list;
    const auto* snapshot = currentSnapshot();
    if (!snapshot) {
        return list;
    }
    // The calendar is taken at each read, so the dates follow the current local calendar.
    const auto strip = DashboardRules::activityStrip(
        DashboardRules::activityMetrics(*snapshot, tokenLocale()), snapshot->activity,
        LocalCalendar::current(), tokenLocale(), systemLocale_);
    for (const auto& metric : strip) {
        list.append(
            QVariantMap{{"value", q(metric.value)}, {"label", q(metric.label)}, {"help", q(metric.help)}});
    }
    return list;
}

bool DashboardViewModel::showHeatmap() const {
    const auto* snapshot = currentSnapshot();
    // Lifetime tokens below one hide the heatmap even when a snapshot exists.
    return snapshot && snapshot->activity.lifetimeTokens >= 1;
}

int DashboardViewModel::heatmapColumns() const {
    // Seven cells make one week column, so 371 colours give 53 columns. This reads through the
    // page_ cache and builds the heatmap if needed.
    return static_cast<int>(heatmapColors().size() / 7);
}

QVariantList DashboardViewModel::computeHeatmapColors() const {
    QVariantList colors;
    const auto* snapshot = currentSnapshot();
    if (!snapshot) {
        return colors;
    }
    // The primary colour and the dark flag are read at each build. Appearance changes reach this
    // code because announce clears page_.
    const ThemeRgba primary = rgba(Theme::shared().primary());
    for (const auto& week : heatmapModel()->weeks) {
        for (const auto& cell : week) {
            // Cells are appended week by week, with each week's seven rows in order. So index =
            // column * 7 + row, the layout that heatmapCellForKey and showHeatmapCell rely on.
            colors.append(color(HeatmapPalette::color(cell.level, primary, Theme::shared().dark())));
        }
    }
    return colors;
}

QVariantList DashboardViewModel::computeHeatmapMonths() const {
    QVariantList months;
    const auto* snapshot = currentSnapshot();
    if (!snapshot) {
        return months;
    }
    for (const auto& marker : heatmapModel()->monthMarkers) {
        // x is the left edge of the marker's column plus half a gap. For example, column 4 gives 4
        // * heatmapStep + gap / 2.
        months.append(QVariantMap{{"x", marker.column * heatmapStep + HeatmapGeometry::gap / 2},
                                  {"label", q(marker.label)}});
    }
    return months;
}

const HeatmapModel* DashboardViewModel::heatmapModel() const {
    const auto* snapshot = currentSnapshot();
    if (!snapshot) {
        return nullptr;
    }
    if (!heatmap_) {
        // Built once per invalidation from the daily points, the current calendar and
        // firstWeekday_. announce resets it.
        heatmap_.emplace(snapshot->activity.daily, LocalCalendar::current(), firstWeekday_);
    }
    return &*heatmap_;
}

QVariantList DashboardViewModel::heatmapLegend() const {
    QVariantList colors;
    const ThemeRgba primary = rgba(Theme::shared().primary());
    // Five swatches, levels 0 to 4, drawn with the same palette as the cells.
    for (int level = 0; level <= 4; ++level) {
        colors.append(color(HeatmapPalette::color(level, primary, Theme::shared().dark())));
    }
    return colors;
}

QVariantMap DashboardViewModel::heatmapBubble() const {
    // Only a cell that holds a day point opens the bubble. Cells without one report it as hidden.
    if (!hoveredCell_ || !hoveredCell_->cell.point) {
        return {{"visible", false}};
    }
    const auto& point = *hoveredCell_->cell.point;
    const LocalDate day = LocalCalendar::current().localDate(point.date);
    // anchorX is the horizontal centre of the cell. anchorY is the cell's top plus half a gap,
    // raised by the tooltip margin so the bubble sits above the cell.
    return {{"visible", true},
            {"anchorX", hoveredCell_->column * heatmapStep + heatmapStep / 2},
            {"anchorY",
             hoveredCell_->row * heatmapStep + HeatmapGeometry::gap / 2 - HeatmapGeometry::tooltipMargin},
            {"date", q(DashboardFormat::date(day, "yMMMd", systemLocale_))},
            {"tokens", q(L10n::tokensCount(DashboardFormat::compactTokens(point.tokens, tokenLocale())))}};
}

double DashboardViewModel::heatmapBubbleX(double anchorX, double bubbleWidth, double visibleLeft,
                                          double visibleWidth) {
    return OverlayPlacement::centredWithin(anchorX, bubbleWidth, visibleLeft, visibleLeft + visibleWidth);
}

double DashboardViewModel::trendTooltipX(double ruleX, double tooltipWidth, double chartWidth) {
    return OverlayPlacement::besideWithin(ruleX, tooltipWidth, 8, 0, chartWidth);
}

void DashboardViewModel::hoverHeatmap(double x, double y) {
    const auto* snapshot = currentSnapshot();
    std::optional<HoveredCell> hovered;
    // Negative coordinates are rejected before dividing, because the int cast truncates toward
    // zero and would map -0.5 into column 0.
    if (snapshot && x >= 0 && y >= 0) {
        // Example: with a step of s, any x from 2s up to but not including 3s gives column 2.
        const int column = static_cast<int>(x / heatmapStep);
        const int row = static_cast<int>(y / heatmapStep);
        const HeatmapModel& model = *heatmapModel();
        if (column < static_cast<int>(model.weeks.size()) && row < 7) {
            const auto& cell = model.weeks[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
            if (cell.point) {
                hovered = HoveredCell{column, row, cell};
            }
        }
    }
    // The hover counts as the same when both are empty, or when both are set on the same column
    // and row. The cell contents are not compared.
    const bool same =
        hovered.has_value() == hoveredCell_.has_value() &&
        (!hovered || (hovered->column == hoveredCell_->column && hovered->row == hoveredCell_->row));
    if (same) {
        // An open bubble keeps the values it was opened with.
        return;
    }
    hoveredCell_ = hovered;
    emit hoverChanged();
}

int DashboardViewModel::heatmapCellForKey(int key, int cell) const {
    if (!currentSnapshot()) {
        return -1;
    }
    const HeatmapModel& model = *heatmapModel();
    // Indices run column-major: index / 7 is the week and index % 7 is the row.
    const int count = static_cast<int>(model.weeks.size()) * 7;
    const auto isDay = [&](int index) {
        return index >= 0 && index < count &&
               model.weeks[static_cast<std::size_t>(index / 7)][static_cast<std::size_t>(index % 7)]
                   .point.has_value();
    };
    int first = -1;
    int last = -1;
    // first and last end up as the earliest and latest cells that hold a day, so cells without a
    // day at either end are skipped.
    for (int index = 0; index < count; ++index) {
        if (isDay(index)) {
            first = first < 0 ? index : first;
            last = index;
        }
    }
    // A heatmap with no day cells gives -1 for every key.
    if (first < 0) {
        return -1;
    }
    switch (key) {
    case Qt::Key_Home:
        return first;
    case Qt::Key_End:
        return last;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        break;
    default:
        return -1;
    }
    // Arrow keys pressed from no cell, or from a cell without a day, land on the latest day.
    if (!isDay(cell)) {
        return last;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        const int next = cell + (key == Qt::Key_Up ? -1 : 1);
        // Up and Down stay inside the week. Example: cell 13 (column 1, row 6) plus 1 is 14, and
        // 14 / 7 = 2 is not 1, so the result stays 13.
        return next / 7 == cell / 7 && isDay(next) ? next : cell;
    }
    const int step = key == Qt::Key_Left ? -7 : 7;
    // Left and Right move one whole week. If the target is out of range or has no day, the cell
    // stays where it is.
    return isDay(cell + step) ? cell + step : cell;
}

void DashboardViewModel::showHeatmapCell(int cell) {
    if (cell >= 0) {
        // Sends the cell's centre through hoverHeatmap, so keyboard focus and mouse hover share
        // one path. A negative cell leaves the bubble as it is.
        hoverHeatmap((cell / 7 + 0.5) * heatmapStep, (cell % 7 + 0.5) * heatmapStep);
    }
}

void DashboardViewModel::leaveHeatmap() {
    // Emits only when a bubble was actually open.
    if (hoveredCell_) {
        hoveredCell_.reset();
        emit hoverChanged();
    }
}

// --- Trends --------------------------------------------------------------------

const TrendsSection& DashboardViewModel::trendsSection() const {
    // The data is built once per invalidation. Range, stack and selected day are written on every
    // call, which lets setRange, setStack and selectTrendDay avoid a rebuild.
    if (!trendsSection_) {
        TrendsSection& section = trendsSection_.emplace();
        if (const auto* snapshot = currentSnapshot()) {
            const auto enabled = enabledProviders();
            section.dailyExtended = snapshot->dailyExtended;
            // The breakdowns are filtered to the visible providers; dailyExtended is taken as it
            // is.
            section.providerBreakdown =
                DashboardRules::visibleBreakdown(snapshot->dailyProviderExtended, filter(), enabled);
            section.modelBreakdown =
                DashboardRules::visibleBreakdown(snapshot->dailyModelExtended, filter(), enabled);
        }
        section.otherGrey = rgba(Theme::shared().otherGrey());
    }
    trendsSection_->range = trendRange_;
    trendsSection_->stackBy = trendStack_;
    trendsSection_->selectedDay = selectedDay_;
    return *trendsSection_;
}

QStringList DashboardViewModel::stackLabels() const {
    QStringList labels;
    // Labels follow the order of allTrendStacks, so the index that setStack receives maps back to
    // the same entry.
    for (TrendStack stack : allTrendStacks) {
        labels.append(q(label(stack)));
    }
    return labels;
}

QVariantList DashboardViewModel::rangeButtons() const {
    QVariantList buttons;
    for (TrendRange range : allTrendRanges) {
        buttons.append(QVariantMap{{"label", q(label(range))}, {"selected", range == trendRange_}});
    }
    return buttons;
}

bool DashboardViewModel::trendsHasContent() const {
    // Cached in trends_, which range or stack changes and announce clear.
    return trends_.get("hasContent", [this] { return trendsSection().hasContent(); }).toBool();
}

int DashboardViewModel::trendDayCount() const {
    return trends_.get("dayCount", [this] { return static_cast<int>(trendsSection().windowPoints().size()); })
        .toInt();
}

QVariantMap DashboardViewModel::computeTrendTooltip() const {
    const auto& section = trendsSection();
    const auto calendar = LocalCalendar::current();
    // No selection hides the tooltip.
    const auto selection = section.selectedTrendSelection(calendar);
    if (!selection) {
        return {{"visible", false}};
    }
    const auto window = section.windowPoints();
    int dayIndex = -1;
    // Finds the bar of the selected date. If no bar matches, dayIndex stays -1 and visible is
    // false.
    for (std::size_t i = 0; i < window.size(); ++i) {
        if (calendar.startOfDay(window[i].date) == selection->date) {
            dayIndex = static_cast<int>(i);
        }
    }
    const std::string locale = tokenLocale();
    QVariantList rows;
    // At most four rows are shown, taken from the front of the selection's rows.
    for (std::size_t i = 0; i < selection->rows.size() && i < 4; ++i) {
        const auto& row = selection->rows[i];
        rows.append(QVariantMap{{"id", q(row.id)},
                                {"color", color(row.color)},
                                {"label", q(row.label)},
                                {"tokens", q(DashboardFormat::compactTokens(row.tokens, locale))}});
    }
    return {{"visible", dayIndex >= 0},
            {"dayIndex", dayIndex},
            {"date", q(DashboardFormat::date(calendar.localDate(selection->date), "MMMd", systemLocale_))},
            {"total", q(DashboardFormat::compactTokens(selection->totalTokens, locale))},
            {"rows", rows}};
}

QVariantList DashboardViewModel::computeLegendRows() const {
    QVariantList rows;
    const std::string locale = tokenLocale();
    // Percentages use systemLocale, while token counts use tokenLocale.
    for (const auto& row : trendsSection().legendRows(LocalCalendar::current())) {
        rows.append(
            QVariantMap{{"key", q(row.key)},
                        {"label", q(row.label)},
                        {"color", color(row.color)},
                        {"tokens", q(DashboardFormat::compactTokens(row.tokens, locale))},
                        {"percent", q(DashboardFormat::percentOneDigit(row.percent, systemLocale_))}});
    }
    return rows;
}

QString DashboardViewModel::computeTrendStatline() const {
    const auto& section = trendsSection();
    const double today = section.todayUSD(now(), LocalCalendar::current());
    const double last7 = section.lastNDaysUSD(7);
    const double last30 = section.lastNDaysUSD(30);
    const double prior30 = section.priorNDaysUSD(30, 30);
    std::string line = L10n::trendsTodayShort(DashboardFormat::currencyUSD(today, systemLocale_));
    line += " · " + L10n::trends7dShort(DashboardFormat::currencyUSD(last7, systemLocale_));
    line += " · " + L10n::trends30dShort(DashboardFormat::currencyUSD(last30, systemLocale_));
    // The delta is shown only when the prior 30 days exceed one cent, which also keeps the
    // division away from zero. Example: 150 after 120 gives 25.
    if (prior30 > 0.01) {
        line += " · " + L10n::trendsDeltaPriorMonth((last30 - prior30) / prior30 * 100);
    }
    return q(line);
}

void DashboardViewModel::forecastInputsChanged() {
    forecast_.clear();
    emit forecastChanged();
}

void DashboardViewModel::trendsInvalidated() {
    trends_.clear();
    selection_.clear();
    emit trendsChanged();
    emit trendSelectionChanged();
}

void DashboardViewModel::setRange(int index) {
    if (index < 0 || index >= static_cast<int>(allTrendRanges.size())) {
        return;
    }
    // Clears trends_ and selection_ but keeps trendsSection_. Its range and stack are written
    // again on the next read.
    trendRange_ = allTrendRanges[static_cast<std::size_t>(index)];
    trendsInvalidated();
}

void DashboardViewModel::setStack(int index) {
    if (index < 0 || index >= static_cast<int>(allTrendStacks.size())) {
        return;
    }
    trendStack_ = allTrendStacks[static_cast<std::size_t>(index)];
    trendsInvalidated();
}

void DashboardViewModel::selectTrendDay(int index) {
    std::optional<Instant> day;
    // Out-of-range indices, -1 included, clear the selection.
    const auto window = trendsSection().windowPoints();
    if (index >= 0 && index < static_cast<int>(window.size())) {
        day = window[static_cast<std::size_t>(index)].date;
    }
    // Selecting the same day again emits nothing.
    if (day == selectedDay_) {
        return;
    }
    selectedDay_ = day;
    selection_.clear();
    emit trendSelectionChanged();
}

void DashboardViewModel::fillTrendChart(QObject* seriesObject, QObject* xAxisObject,
                                        QObject* yAxisObject) const {
    auto* series = qobject_cast<QAbstractBarSeries*>(seriesObject);
    auto* xAxis = qobject_cast<QCategoryAxis*>(xAxisObject);
    auto* yAxis = qobject_cast<QCategoryAxis*>(yAxisObject);
    // If any of the three objects is not of the expected chart type, nothing happens.
    if (!series || !xAxis || !yAxis) {
        return;
    }
    const auto& section = trendsSection();
    const auto calendar = LocalCalendar::current();
    const auto window = section.windowPoints();
    const auto sets = section.barSets(calendar);

    // The chart lays out every bar again for each change of a set or of an
    // axis range: the old bars go first, the axes are laid out while there
    // are none, and the new sets come in one call.
    series->clear();
    // dayTotals adds up each day's stacked values; the largest of them sets the top of the y axis.
    std::vector<std::int64_t> dayTotals(window.size(), 0);
    QList<QBarSet*> barSets;
    for (const auto& set : sets) {
        // The sets are created without a parent. The series takes ownership of them once they are
        // appended.
        auto* barSet = new QBarSet(q(set.label));
        QList<qreal> values;
        values.reserve(static_cast<qsizetype>(set.values.size()));
        for (std::size_t i = 0; i < set.values.size(); ++i) {
            values.append(static_cast<qreal>(set.values[i]));
            dayTotals[i] += set.values[i];
        }
        barSet->append(values);
        barSet->setColor(color(set.color));
        barSet->setPen(QPen(Qt::NoPen));
        barSets.append(barSet);
    }

    // Category labels must be unique: a repeated date gets invisible padding.
    for (const QString& label : xAxis->categoriesLabels()) {
        xAxis->remove(label);
    }
    xAxis->setStartValue(-0.5);
    // Each bar sits on an integer index, so the range pads half a bar on each side. With an empty
    // window the range stays -0.5 to 0.5.
    xAxis->setRange(-0.5, std::max<double>(0.5, static_cast<double>(window.size()) - 0.5));
    const int stride = axisStrideDays(section.range);
    QStringList used;
    // Only every stride-th day gets a label. Example: a stride of 7 over 30 days labels days 0, 7,
    // 14, 21 and 28.
    for (std::size_t i = 0; i < window.size(); i += static_cast<std::size_t>(stride)) {
        QString label = q(DashboardFormat::date(calendar.localDate(window[i].date), "MMMd", systemLocale_));
        while (used.contains(label)) {
            // A zero-width space makes a repeated date into a distinct category without changing
            // how it looks.
            label += QChar(0x200B);
        }
        used.append(label);
        xAxis->append(label, static_cast<double>(i));
    }

    for (const QString& label : yAxis->categoriesLabels()) {
        yAxis->remove(label);
    }
    std::int64_t largest = 0;
    for (std::int64_t total : dayTotals) {
        largest = std::max(largest, total);
    }
    // The last tick becomes the top of the y range.
    const auto ticks = niceAxisTicks(static_cast<double>(largest));
    yAxis->setStartValue(0);
    yAxis->setRange(0, ticks.back());
    const std::string locale = tokenLocale();
    for (double tick : ticks) {
        // Whole ticks below 9.0e18 fit in int64 and use the integer token formatter. Any other
        // tick, such as 2.5, goes through compactNumber.
        const bool whole = std::floor(tick) == tick && std::abs(tick) < 9.0e18;
        QString label = q(whole ? DashboardFormat::compactTokens(static_cast<std::int64_t>(tick), locale)
                                : DashboardFormat::compactNumber(tick, locale));
        // Two ticks can compact to the same text; the same zero-width padding keeps them as
        // separate categories.
        while (yAxis->categoriesLabels().contains(label)) {
            label += QChar(0x200B);
        }
        yAxis->append(label, tick);
    }

    series->append(barSets);

    // The chart's theme repaints attached axes; ours win when set last.
    const Theme& theme = Theme::shared();
    // Chart labels draw translucent colours darker than they are: blend first.
    const QColor label = theme.secondary();
    const QColor under = theme.windowBackground();
    // Example: a label with alpha 0.5 over the window background becomes the midpoint of the two
    // RGB colours, drawn fully opaque.
    const double a = label.alphaF();
    const QColor opaqueLabel =
        QColor::fromRgbF(static_cast<float>(label.redF() * a + under.redF() * (1 - a)),
                         static_cast<float>(label.greenF() * a + under.greenF() * (1 - a)),
                         static_cast<float>(label.blueF() * a + under.blueF() * (1 - a)));
    // These are set after the series is filled, so they take precedence over the colours the chart
    // theme applies.
    for (QCategoryAxis* axis : {xAxis, yAxis}) {
        axis->setLabelsColor(opaqueLabel);
        axis->setGridLineColor(Theme::alpha(theme.foreground(), 0.08));
        axis->setLineVisible(false);
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    }
}

// --- Composition -------------------------------------------------------------------

QVariantMap DashboardViewModel::computeComposition() const {
    CompositionSection section;
    if (const auto* snapshot = currentSnapshot()) {
        const auto enabled = enabledProviders();
        section.modelShares30d = snapshot->modelShares30d;
        section.modelSharesPrior30d = snapshot->modelSharesPrior30d;
        section.providerShares30d =
            DashboardRules::visibleProviderShares(snapshot->providerShares30d, filter(), enabled);
        // Provider bars are offered only when both codex and claude are visible under the filter.
        section.showProviderBreakdown = DashboardRules::visibleProviderCount(filter(), enabled) > 1;
    }
    section.tokenLocale = tokenLocale();
    const auto toList = [this](const std::vector<BreakdownBarRow>& rows) {
        QVariantList list;
        for (const auto& row : rows) {
            list.append(
                QVariantMap{{"id", q(row.id)},
                            {"label", q(row.label)},
                            {"color", color(row.color)},
                            {"value", q(row.value)},
                            {"percent", q(DashboardFormat::percentOneDigit(row.percent, systemLocale_))},
                            {"fractionOfMax", row.fractionOfMax}});
        }
        return list;
    };
    const auto modelRows = section.modelRows();
    const auto providerRows = section.providerRows();
    // The card is empty only when both columns have no rows.
    return {{"empty", modelRows.empty() && providerRows.empty()},
            {"showProviderBreakdown", section.showProviderBreakdown},
            {"modelRows", toList(modelRows)},
            {"providerRows", toList(providerRows)},
            {"insight", q(section.insightText().value_or(""))}};
}

// --- Actions -----------------------------------------------------------------------

void DashboardViewModel::shown() {
    if (environment_) {
        // Each showing asks for a refresh and arms the midnight timer again.
        environment_->refreshDashboard("internal", nullptr);
    }
    armMidnightRefresh();
}

void DashboardViewModel::armMidnightRefresh() {
    if (!environment_) {
        return;
    }
    const Instant at = now();
    // No result from addingDays means no timer is armed.
    const auto next = LocalCalendar::current().addingDays(at, 1);
    if (!next) {
        return;
    }
    // A window left open past midnight would otherwise show yesterday as today.
    midnightRefresh_ = environment_->clock().schedule(*next - at, [this] {
        if (environment_) {
            environment_->refreshDashboard("internal", nullptr);
        }
        // Runs even without an environment, so day-relative values are rebuilt for the new day.
        announce();
        // Re-armed after this call returns: its handle is replaced then.
        QTimer::singleShot(0, this, &DashboardViewModel::armMidnightRefresh);
    });
}

void DashboardViewModel::dismissHint() {
    if (settings_) {
        // Only the setting changes here. The hint then hides through firstRunHintDismissedChanged,
        // which is connected to announce.
        settings_->setFirstRunHintDismissed(true);
    }
}

void DashboardViewModel::showMenuBarHelp() {
    WindowOpener::show("menubar-help");
}

// --- Memoised reads ------------------------------------------------------------------

QVariantList DashboardViewModel::forecastCards() const {
    // The minute tick also clears forecast_, so the cards are recomputed on the first read after
    // each minute.
    return forecast_.get("cards", [this] { return computeForecastCards(); }).toList();
}

QVariantList DashboardViewModel::heatmapColors() const {
    // page_ also holds the texts and the composition, and only announce clears it.
    return page_.get("heatmapColors", [this] { return computeHeatmapColors(); }).toList();
}

QVariantList DashboardViewModel::heatmapMonths() const {
    return page_.get("heatmapMonths", [this] { return computeHeatmapMonths(); }).toList();
}

QVariantMap DashboardViewModel::trendTooltip() const {
    // Cleared by a change of day selection, by range or stack changes, and by announce.
    return selection_.get("tooltip", [this] { return computeTrendTooltip(); }).toMap();
}

QVariantList DashboardViewModel::legendRows() const {
    return trends_.get("legend", [this] { return computeLegendRows(); }).toList();
}

QString DashboardViewModel::trendStatline() const {
    return trends_.get("statline", [this] { return computeTrendStatline(); }).toString();
}

QVariantMap DashboardViewModel::composition() const {
    return page_.get("composition", [this] { return computeComposition(); }).toMap();
}

} // namespace tb
