#pragma once

#include "features/settings/SettingsTabSelection.h"

#include <functional>
#include <QObject>
#include <QString>

namespace tb {

// The settings window's toolbar: the General/Advanced switch and the
// "Open Dashboard" button, with their texts in the active language.
class SettingsToolbarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString generalLabel READ generalLabel NOTIFY labelsChanged)
    Q_PROPERTY(QString advancedLabel READ advancedLabel NOTIFY labelsChanged)
    Q_PROPERTY(QString tabsLabel READ tabsLabel NOTIFY labelsChanged)
    Q_PROPERTY(QString dashboardLabel READ dashboardLabel NOTIFY labelsChanged)
    Q_PROPERTY(QString dashboardTooltip READ dashboardTooltip NOTIFY labelsChanged)
    Q_PROPERTY(int selectedSegment READ selectedSegment NOTIFY selectedSegmentChanged)

public:
    static constexpr const char* toolbarIdentifier = "TallybrookSettingsToolbar";
    static constexpr const char* tabsItemIdentifier = "Tallybrook.SettingsToolbar.tabs";
    static constexpr const char* dashboardItemIdentifier = "Tallybrook.SettingsToolbar.dashboard";

    SettingsToolbarModel(SettingsTabSelection& selection, std::function<void()> openDashboard,
                         QObject* parent = nullptr);

    QString generalLabel() const { return generalLabel_; }
    QString advancedLabel() const { return advancedLabel_; }
    QString tabsLabel() const { return tabsLabel_; }
    QString dashboardLabel() const { return dashboardLabel_; }
    QString dashboardTooltip() const { return dashboardTooltip_; }
    int selectedSegment() const { return selection_.tabIndex(); }

    // Segment 0 selects General, 1 Advanced; anything else (no segment)
    // puts the switch back on the current tab.
    Q_INVOKABLE void tabChanged(int segment);
    Q_INVOKABLE void openDashboardClicked();
    // The texts in the active language, and the switch on the current tab.
    void refreshLabels();

signals:
    void labelsChanged();
    void selectedSegmentChanged();

private:
    SettingsTabSelection& selection_;
    std::function<void()> openDashboard_;
    QString generalLabel_, advancedLabel_, tabsLabel_, dashboardLabel_, dashboardTooltip_;
};

} // namespace tb
