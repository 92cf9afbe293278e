#pragma once

#include "features/settings/StoreBoundModel.h"

#include <QStringList>

namespace tb {

// The General tab: every value comes from the settings and language stores
// and every change goes back to them at once; the tab keeps nothing itself.
class GeneralSettingsModel : public StoreBoundModel {
    Q_OBJECT
    Q_PROPERTY(QString settingsResetNotice READ settingsResetNotice NOTIFY changed)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)
    Q_PROPERTY(QString launchAtLoginError READ launchAtLoginError NOTIFY changed)
    Q_PROPERTY(bool showDockIcon READ showDockIcon NOTIFY changed)
    Q_PROPERTY(bool tokenUnitRowVisible READ tokenUnitRowVisible NOTIFY changed)
    Q_PROPERTY(int tokenUnitIndex READ tokenUnitIndex NOTIFY changed)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    Q_PROPERTY(int headlineIndex READ headlineIndex NOTIFY changed)
    Q_PROPERTY(int labelStyleIndex READ labelStyleIndex NOTIFY changed)
    Q_PROPERTY(int quotaModeIndex READ quotaModeIndex NOTIFY changed)
    Q_PROPERTY(bool codexEnabled READ codexEnabled NOTIFY changed)
    Q_PROPERTY(bool claudeEnabled READ claudeEnabled NOTIFY changed)
    Q_PROPERTY(bool codexIcon READ codexIcon NOTIFY changed)
    Q_PROPERTY(bool claudeIcon READ claudeIcon NOTIFY changed)
    Q_PROPERTY(bool oneToolNoteVisible READ oneToolNoteVisible NOTIFY changed)
    Q_PROPERTY(QStringList tokenUnitOptions READ tokenUnitOptions NOTIFY changed)
    Q_PROPERTY(QStringList languageOptions READ languageOptions CONSTANT)
    Q_PROPERTY(QStringList headlineOptions READ headlineOptions NOTIFY changed)
    Q_PROPERTY(QStringList labelStyleOptions READ labelStyleOptions NOTIFY changed)
    Q_PROPERTY(QStringList quotaModeOptions READ quotaModeOptions NOTIFY changed)

public:
    explicit GeneralSettingsModel(QObject* parent = nullptr);

    // The line saying the settings were reset and where the old file is,
    // while that reset happened at this start; else empty.
    QString settingsResetNotice() const;
    bool launchAtLogin() const;
    // The caption under the toggle while the last registration failed, else empty.
    QString launchAtLoginError() const;
    bool showDockIcon() const;
    bool tokenUnitRowVisible() const;
    int tokenUnitIndex() const;
    int languageIndex() const;
    int headlineIndex() const;
    int labelStyleIndex() const;
    int quotaModeIndex() const;
    bool codexEnabled() const;
    bool claudeEnabled() const;
    bool codexIcon() const;
    bool claudeIcon() const;
    bool oneToolNoteVisible() const;
    QStringList tokenUnitOptions() const;
    QStringList languageOptions() const;
    QStringList headlineOptions() const;
    QStringList labelStyleOptions() const;
    QStringList quotaModeOptions() const;
    QVariantMap texts() const override;

    Q_INVOKABLE void setLaunchAtLogin(bool enabled);
    Q_INVOKABLE void setShowDockIcon(bool enabled);
    // Each picker index is checked against its options; anything else
    // (a combo box's -1 among them) is ignored.
    Q_INVOKABLE void setTokenUnitIndex(int index);
    Q_INVOKABLE void setLanguageIndex(int index);
    Q_INVOKABLE void setHeadlineIndex(int index);
    Q_INVOKABLE void setLabelStyleIndex(int index);
    Q_INVOKABLE void setQuotaModeIndex(int index);
    // False when the store refused (the last enabled tool); the view then
    // shows the stored value again.
    Q_INVOKABLE bool setProviderEnabled(const QString& provider, bool enabled);
    Q_INVOKABLE void setIconProviderEnabled(const QString& provider, bool enabled);
    Q_INVOKABLE void openGuide();

private:
    bool enabled(const char* provider) const;
    bool icon(const char* provider) const;
};

} // namespace tb
