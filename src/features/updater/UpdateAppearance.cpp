#include "features/updater/UpdateAppearance.h"

#include "features/shared/Theme.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLocale>

namespace tb {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettings = "org.freedesktop.portal.Settings";
constexpr const char* interfaceNamespace = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";

std::optional<bool> boolFromVariant(QVariant value) {
    // Read answers a variant inside a variant.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    if (value.userType() != QMetaType::Bool) {
        return std::nullopt;
    }
    return value.toBool();
}

} // namespace

namespace UpdateAppearance {

bool isDark() {
    return Theme::shared().dark();
}

std::string pageLocale() {
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
        return "en";
    }
    const QString code = QLocale::languageToCode(locale.language());
    return code.isEmpty() ? "en" : code.toStdString();
}

} // namespace UpdateAppearance

MotionPreference& MotionPreference::shared() {
    static MotionPreference* preference = [] {
        auto* made = new MotionPreference(QCoreApplication::instance());
        made->listenToPortal();
        return made;
    }();
    return *preference;
}

void MotionPreference::setAnimationsEnabled(std::optional<bool> enabled) {
    const bool before = reduceMotion();
    animationsEnabled_ = enabled;
    if (before != reduceMotion()) {
        emit reduceMotionChanged();
    }
}

void MotionPreference::listenToPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    bus.connect(portalService, portalPath, portalSettings, "SettingChanged", this,
                SLOT(handlePortalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, "Read");
    read << QString(interfaceNamespace) << QString(animationsKey);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError()) {
            setAnimationsEnabled(boolFromVariant(reply.value()));
        }
    });
}

void MotionPreference::handlePortalSettingChanged(const QString& nameSpace, const QString& key,
                                                  const QDBusVariant& value) {
    if (nameSpace == QLatin1String(interfaceNamespace) && key == QLatin1String(animationsKey)) {
        setAnimationsEnabled(boolFromVariant(value.variant()));
    }
}

} // namespace tb
