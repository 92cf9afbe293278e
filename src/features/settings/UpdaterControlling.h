#pragma once

#include "services/updater/Updater.h"

#include <chrono>
#include <optional>
#include <QObject>
#include <string>

namespace tb {

// What the Advanced tab reads of the update controller and asks of it. The
// update controller implements it (or an adapter over it does); without one
// the Updates section shows that no check has run and none can start.
class UpdaterControlling : public QObject {
    Q_OBJECT

public:
    enum class PrimaryAction { install, installAndRelaunch };

    using QObject::QObject;
    ~UpdaterControlling() override = default;

    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const = 0;
    // The availability record behind the update badges.
    virtual std::optional<std::string> availableVersion() const = 0;
    virtual std::optional<PrimaryAction> availablePrimaryAction() const = 0;
    // Why this copy cannot update itself; nothing when it can.
    virtual std::optional<updates::NotUpdatableKind> notUpdatableKind() const { return std::nullopt; }
    // Whether the install button installs at once (a question on screen
    // waits for it, or a verified copy was kept after its window closed)
    // rather than checking again.
    virtual bool canInstallAtOnce() const { return false; }

    virtual void setAutomaticChecksEnabled(bool enabled) = 0;
    virtual void checkForUpdatesNow() = 0;
    virtual void installAvailableUpdate() = 0;

signals:
    // Any of the values above changed.
    void stateChanged();
};

} // namespace tb
