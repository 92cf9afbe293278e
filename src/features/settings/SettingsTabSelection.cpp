/*
 * Maps toolbar segment indexes to settings tabs and drives one window's tab selection, with the
 * toolbar titles chosen by the active language.
 */
#include "features/settings/SettingsTabSelection.h"

#include "core/l10n/Language.h"

namespace tb {
namespace {

QString pick(const char* english, const char* chinese) {
    return QString::fromUtf8(ActiveLanguage::get() == Language::simplifiedChinese ? chinese : english);
}

} // namespace

// Scans allSettingsTabs, so a tab added there is found without further changes; 2 or -1 gives
// nothing.
std::optional<SettingsTab> settingsTabFromRawValue(int raw) {
    for (SettingsTab tab : allSettingsTabs) {
        if (rawValue(tab) == raw) {
            return tab;
        }
    }
    return std::nullopt;
}

SettingsTabSelection::SettingsTabSelection(QObject* parent) : QObject(parent) {}

void SettingsTabSelection::setTab(SettingsTab tab) {
    if (tab == tab_) {
        return;
    }
    tab_ = tab;
    emit tabChanged();
}

void SettingsTabSelection::selectSegment(int index) {
    if (auto tab = settingsTabFromRawValue(index)) {
        setTab(*tab);
        return;
    }
    // Announcing the unchanged tab makes a bound QML control re-read tabIndex and snap back from
    // the invalid segment.
    emit tabChanged();
}

QString SettingsTabSelection::generalTitle() {
    return pick("General", "通用");
}

QString SettingsTabSelection::advancedTitle() {
    return pick("Advanced", "高级");
}

QString SettingsTabSelection::openDashboardTitle() {
    return pick("Open Dashboard", "打开仪表盘");
}

} // namespace tb
