/*
 * Keeps an optional update version and an optional primary action. Each setter emits its change
 * signal even when the value is unchanged. The text getters for QML turn an absent value into an
 * empty QString.
 */
#include "features/updater/PersistentUpdateAvailability.h"

namespace tb {

void PersistentUpdateAvailability::setVersion(std::optional<std::string> version) {
    version_ = std::move(version);
    emit versionChanged();
}

void PersistentUpdateAvailability::setPrimaryAction(std::optional<PrimaryAction> action) {
    primaryAction_ = action;
    emit primaryActionChanged();
}

void PersistentUpdateAvailability::markAvailable(const std::string& version) {
    // An empty version becomes no version, but isKnown stays true because the action is set.
    setVersion(version.empty() ? std::nullopt : std::optional(version));
    setPrimaryAction(PrimaryAction::install);
}

void PersistentUpdateAvailability::clear() {
    setVersion(std::nullopt);
    setPrimaryAction(std::nullopt);
}

QString PersistentUpdateAvailability::versionText() const {
    return version_ ? QString::fromStdString(*version_) : QString();
}

QString PersistentUpdateAvailability::primaryActionText() const {
    return primaryAction_ ? QString::fromLatin1(rawValue(*primaryAction_)) : QString();
}

const char* PersistentUpdateAvailability::rawValue(PrimaryAction action) {
    // Any value other than install maps to "installAndRelaunch".
    return action == PrimaryAction::install ? "install" : "installAndRelaunch";
}

} // namespace tb
