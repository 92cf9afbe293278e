#pragma once

#include "features/settings/SettingsPlatform.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"

#include <memory>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

namespace tb {

class AppEnvironment;

// The base of the settings and onboarding view models: the shared objects
// they read, handed in by the view (from the engine's context) or by a test,
// and one change signal raised by every observed store change, so that a
// view re-reads everything at once, a language switch included.
class StoreBoundModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* settings READ settingsObject WRITE setSettingsObject NOTIFY bindingsChanged)
    Q_PROPERTY(
        QObject* localization READ localizationObject WRITE setLocalizationObject NOTIFY bindingsChanged)
    Q_PROPERTY(QObject* environment READ environmentObject WRITE setEnvironmentObject NOTIFY bindingsChanged)
    // Every user text of the view, by role.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

public:
    explicit StoreBoundModel(QObject* parent = nullptr);

    void bind(SettingsStore* settings, LocalizationStore* localization, AppEnvironment* environment);
    void setShell(std::shared_ptr<ShellOperations> shell);

    QObject* settingsObject() const;
    QObject* localizationObject() const;
    QObject* environmentObject() const;
    void setSettingsObject(QObject* object);
    void setLocalizationObject(QObject* object);
    void setEnvironmentObject(QObject* object);

    virtual QVariantMap texts() const = 0;

signals:
    void changed();
    void bindingsChanged();

protected:
    SettingsStore* settings() const { return settings_; }
    LocalizationStore* localization() const { return localization_; }
    AppEnvironment* environment() const { return environmentGuard_ ? environment_ : nullptr; }
    ShellOperations& shell() const { return *shell_; }
    const std::shared_ptr<ShellOperations>& shellPointer() const { return shell_; }

    // Follows every notifying property of `source` with changed().
    void observeAll(QObject* source);

private:
    QPointer<SettingsStore> settings_;
    QPointer<LocalizationStore> localization_;
    AppEnvironment* environment_ = nullptr;
    QPointer<QObject> environmentGuard_;
    std::shared_ptr<ShellOperations> shell_;
};

} // namespace tb
