#pragma once

#include <array>
#include <optional>
#include <QObject>
#include <QString>

namespace tb {

// The two tabs of the settings window; the raw value is the index of the
// toolbar segment that stands for the tab.
enum class SettingsTab { general = 0, advanced = 1 };

inline constexpr std::array<SettingsTab, 2> allSettingsTabs = {SettingsTab::general, SettingsTab::advanced};

constexpr int rawValue(SettingsTab tab) {
    return static_cast<int>(tab);
}
// The tab of a segment index; nothing for any index but 0 and 1.
std::optional<SettingsTab> settingsTabFromRawValue(int raw);

// The tab one settings window shows, shared by its root view and the
// toolbar's segmented control. One selection per window, never stored: a
// newly built window starts on General.
class SettingsTabSelection : public QObject {
    Q_OBJECT
    // The raw value of the shown tab (the selected segment's index).
    Q_PROPERTY(int tab READ tabIndex WRITE selectSegment NOTIFY tabChanged)
    // The toolbar's texts in the active language.
    Q_PROPERTY(QString generalTitle READ generalTitle NOTIFY textsChanged)
    Q_PROPERTY(QString advancedTitle READ advancedTitle NOTIFY textsChanged)
    Q_PROPERTY(QString openDashboardTitle READ openDashboardTitle NOTIFY textsChanged)

public:
    explicit SettingsTabSelection(QObject* parent = nullptr);

    SettingsTab tab() const { return tab_; }
    int tabIndex() const { return rawValue(tab_); }
    // Writing the tab that is already shown changes nothing and tells nobody.
    void setTab(SettingsTab tab);

    // The toolbar's segment pick: 0 or 1 selects that tab; any other index
    // leaves the tab as it is and announces it, so the control that sent it
    // goes back to the shown tab.
    Q_INVOKABLE void selectSegment(int index);

    // "General" / "通用", "Advanced" / "高级", "Open Dashboard" / "打开仪表盘".
    static QString generalTitle();
    static QString advancedTitle();
    static QString openDashboardTitle();
    // Re-announces the texts after a language switch.
    Q_INVOKABLE void retranslate() { emit textsChanged(); }

signals:
    void tabChanged();
    void textsChanged();

private:
    SettingsTab tab_ = SettingsTab::general;
};

} // namespace tb
