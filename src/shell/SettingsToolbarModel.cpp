/*
 * Backs the settings toolbar for the views: texts come from ShellTexts, and the selected segment
 * is read live from SettingsTabSelection. Changes to the tab re-emit selectedSegmentChanged.
 */
#include "shell/SettingsToolbarModel.h"

#include "app/ShellTexts.h"

namespace tb {

SettingsToolbarModel::SettingsToolbarModel(SettingsTabSelection& selection,
                                           std::function<void()> openDashboard, QObject* parent)
    : QObject(parent), selection_(selection), openDashboard_(std::move(openDashboard)) {
    // Forwards each tab change, from any source, as selectedSegmentChanged so the switch follows
    // it.
    connect(&selection_, &SettingsTabSelection::tabChanged, this,
            &SettingsToolbarModel::selectedSegmentChanged);
    refreshLabels();
}

void SettingsToolbarModel::tabChanged(int segment) {
    // Any other segment, such as -1, changes nothing but re-emits the signal so the view snaps
    // back to the current tab.
    if (segment == 0 || segment == 1) {
        selection_.selectSegment(segment);
    } else {
        emit selectedSegmentChanged();
    }
}

void SettingsToolbarModel::openDashboardClicked() {
    if (openDashboard_) {
        openDashboard_();
    }
}

void SettingsToolbarModel::refreshLabels() {
    generalLabel_ = QString::fromStdString(ShellTexts::settingsTabGeneral());
    advancedLabel_ = QString::fromStdString(ShellTexts::settingsTabAdvanced());
    tabsLabel_ = QString::fromStdString(ShellTexts::settingsToolbarLabel());
    dashboardLabel_ = QString::fromStdString(ShellTexts::openDashboard());
    dashboardTooltip_ = QString::fromStdString(ShellTexts::openDashboardTooltip());
    // Both signals fire, since a language change also re-renders the switch.
    emit labelsChanged();
    emit selectedSegmentChanged();
}

} // namespace tb
