#pragma once

#include <optional>
#include <QObject>
#include <QString>
#include <string>

namespace tb {

// The in-memory record of an update that is available, behind the update
// badges and the Advanced tab's install row. The user driver sets and clears
// it; nothing of it outlives the run. Main thread only.
class PersistentUpdateAvailability : public QObject {
    Q_OBJECT
    // The display version, or an empty string when none is known.
    Q_PROPERTY(QString version READ versionText NOTIFY versionChanged)
    // "install", "installAndRelaunch", or an empty string when none.
    Q_PROPERTY(QString primaryAction READ primaryActionText NOTIFY primaryActionChanged)

public:
    enum class PrimaryAction { install, installAndRelaunch };

    explicit PersistentUpdateAvailability(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<std::string>& version() const { return version_; }
    const std::optional<PrimaryAction>& primaryAction() const { return primaryAction_; }
    void setVersion(std::optional<std::string> version);
    void setPrimaryAction(std::optional<PrimaryAction> action);

    // An empty version counts as none; the primary action becomes install.
    void markAvailable(const std::string& version);
    void clear();

    // An update counts as known while either value is present.
    bool isKnown() const { return version_.has_value() || primaryAction_.has_value(); }

    QString versionText() const;
    QString primaryActionText() const;
    static const char* rawValue(PrimaryAction action);

signals:
    void versionChanged();
    void primaryActionChanged();

private:
    std::optional<std::string> version_;
    std::optional<PrimaryAction> primaryAction_;
};

} // namespace tb
