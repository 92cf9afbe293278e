#pragma once

#include <QObject>

class QWindow;

namespace tb {

// Whether the application's windows show in the taskbar ("regular") or only
// the tray icon represents it ("accessory"). On X11 the windows' taskbar and
// pager skip follows the policy; elsewhere only the value is kept.
class ApplicationActivation : public QObject {
    Q_OBJECT

public:
    enum class Policy { regular, accessory };
    Q_ENUM(Policy)

    using QObject::QObject;
    static ApplicationActivation& shared();

    Policy policy() const { return policy_; }
    // Sets the policy and applies it to every application window now shown.
    void setPolicy(Policy policy);
    // Applies the current policy to one window (before it is shown, and after).
    void applyTo(QWindow& window) const;

signals:
    void policyChanged();

private:
    Policy policy_ = Policy::accessory;
};

const char* rawValue(ApplicationActivation::Policy policy);

} // namespace tb
