#pragma once

#include <optional>
#include <QObject>
#include <string>

class QDBusVariant;

namespace tb {

// What the update window reads of the desktop when it builds a notes page or
// draws its animations. Main thread only.
namespace UpdateAppearance {

// The shared theme's answer: the portal's colour scheme, else the palette.
bool isDark();
// The language code of the system locale ("en", "zh"); "en" for C/POSIX.
std::string pageLocale();

} // namespace UpdateAppearance

// Whether the desktop asks for reduced motion: the portal's
// enable-animations (org.gnome.desktop.interface) when it offers it, else
// animations stay on. Followed live.
class MotionPreference : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    static MotionPreference& shared();
    explicit MotionPreference(QObject* parent = nullptr) : QObject(parent) {}

    bool reduceMotion() const { return animationsEnabled_.has_value() && !*animationsEnabled_; }
    // What the portal said; none when it did not answer.
    void setAnimationsEnabled(std::optional<bool> enabled);

signals:
    void reduceMotionChanged();

private slots:
    void handlePortalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void listenToPortal();

    std::optional<bool> animationsEnabled_;
};

} // namespace tb
