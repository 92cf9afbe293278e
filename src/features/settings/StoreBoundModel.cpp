/*
 * Holds the stores and environment that a settings view model reads, and funnels their changes
 * into the single changed() signal. Every notifying property of the settings and localization
 * stores is relayed, and so is the shell's launch-at-login error signal. Each setter ignores a
 * repeat of the current object, drops the old connections, observes the new one and then announces
 * both bindingsChanged and changed. Subclasses read the stores through the protected accessors,
 * which become null once an object is destroyed.
 */
#include "features/settings/StoreBoundModel.h"

#include "app/AppEnvironment.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace tb {

// Takes whatever shell is installed at construction; setShell can swap it later.
StoreBoundModel::StoreBoundModel(QObject* parent) : QObject(parent) {
    setShell(SettingsPlatform::current().shell);
}

void StoreBoundModel::bind(SettingsStore* settings, LocalizationStore* localization,
                           AppEnvironment* environment) {
    setSettingsObject(settings);
    setLocalizationObject(localization);
    setEnvironmentObject(environment);
}

// A null shell is ignored, so a model that has a shell never loses it.
void StoreBoundModel::setShell(std::shared_ptr<ShellOperations> shell) {
    if (!shell) {
        return;
    }
    if (shell_) {
        // Disconnects the old shell so that its error changes no longer reach this model.
        disconnect(shell_.get(), nullptr, this, nullptr);
    }
    shell_ = std::move(shell);
    connect(shell_.get(), &ShellOperations::launchAtLoginErrorChanged, this, &StoreBoundModel::changed);
    emit changed();
}

QObject* StoreBoundModel::settingsObject() const {
    return settings_.data();
}

QObject* StoreBoundModel::localizationObject() const {
    return localization_.data();
}

QObject* StoreBoundModel::environmentObject() const {
    return environmentGuard_.data();
}

// Connecting by QMetaMethod needs the relay as a meta method too. The property count includes
// inherited properties, and UniqueConnection stops a repeat observation from doubling the relays.
void StoreBoundModel::observeAll(QObject* source) {
    if (!source) {
        return;
    }
    const QMetaMethod relay = staticMetaObject.method(staticMetaObject.indexOfSignal("changed()"));
    const QMetaObject* meta = source->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal()) {
            connect(source, property.notifySignal(), this, relay, Qt::UniqueConnection);
        }
    }
}

// qobject_cast yields null for an object of another type, so assigning one unbinds the store; the
// old store is disconnected before the new one is observed.
void StoreBoundModel::setSettingsObject(QObject* object) {
    auto* store = qobject_cast<SettingsStore*>(object);
    if (store == settings_) {
        return;
    }
    if (settings_) {
        disconnect(settings_, nullptr, this, nullptr);
    }
    settings_ = store;
    observeAll(store);
    emit bindingsChanged();
    emit changed();
}

void StoreBoundModel::setLocalizationObject(QObject* object) {
    auto* store = qobject_cast<LocalizationStore*>(object);
    if (store == localization_) {
        return;
    }
    if (localization_) {
        disconnect(localization_, nullptr, this, nullptr);
    }
    localization_ = store;
    observeAll(store);
    emit bindingsChanged();
    emit changed();
}

// The environment's properties are not observed. The QPointer tracks its destruction, while the
// raw pointer keeps its AppEnvironment type; comparing with environment(), which is null once the
// object is gone, lets a fresh binding go through after a destruction.
void StoreBoundModel::setEnvironmentObject(QObject* object) {
    auto* state = qobject_cast<AppEnvironment*>(object);
    if (state == environment()) {
        return;
    }
    environment_ = state;
    environmentGuard_ = state;
    emit bindingsChanged();
    emit changed();
}

} // namespace tb
