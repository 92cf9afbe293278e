#pragma once

#include "core/importer/HistoryRootKind.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tb {

class FilePanels;
class HistoryRootAuthorizationStore;

// One history-folder row: shows the stored folder of its kind, lets the user
// pick one in the folder panel, normalises and stores it (bookmark and path
// keys of its kind), and forgets it again. It says nothing of channels or
// providers; its host decides which rows exist.
class HistoryRootPickerModel : public QObject {
    Q_OBJECT
    // "codexHome", "claudeProjects" or "claudeConfigProjects".
    Q_PROPERTY(QString kind READ kindName WRITE setKindName NOTIFY changed)
    Q_PROPERTY(bool required READ required WRITE setRequired NOTIFY changed)
    Q_PROPERTY(bool showsClearButton READ showsClearButton WRITE setShowsClearButton NOTIFY changed)
    // Each change re-reads the stored folder.
    Q_PROPERTY(int refreshToken READ refreshToken WRITE setRefreshToken NOTIFY changed)
    Q_PROPERTY(QString displayPath READ displayPath NOTIFY changed)
    Q_PROPERTY(bool hasPath READ hasPath NOTIFY changed)
    Q_PROPERTY(bool clearVisible READ clearVisible NOTIFY changed)
    Q_PROPERTY(bool showsRequiredWarning READ showsRequiredWarning NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

public:
    explicit HistoryRootPickerModel(QObject* parent = nullptr);
    ~HistoryRootPickerModel() override;

    // Test seams: the store (the shared one by default), the panels (the
    // installed ones) and the user's home folder (the account's, by default).
    void setAuthorizations(const HistoryRootAuthorizationStore* store);
    void setPanels(std::shared_ptr<FilePanels> panels);
    void setHomeFolder(std::filesystem::path home);

    HistoryRootKind kind() const { return kind_; }
    void setKind(HistoryRootKind kind);
    QString kindName() const;
    void setKindName(const QString& name);
    bool required() const { return required_; }
    void setRequired(bool required);
    bool showsClearButton() const { return showsClearButton_; }
    void setShowsClearButton(bool shows);
    int refreshToken() const { return refreshToken_; }
    void setRefreshToken(int token);

    QString displayPath() const { return displayPath_; }
    bool hasPath() const { return !displayPath_.isEmpty(); }
    bool clearVisible() const { return showsClearButton_ && hasPath(); }
    bool showsRequiredWarning() const;
    QString errorMessage() const { return errorMessage_; }
    QVariantMap texts() const;

    // The panel's starting folder: the kind's usual place in the home folder,
    // when something exists there.
    std::optional<std::filesystem::path> suggestedFolder() const;

    Q_INVOKABLE void reload();
    Q_INVOKABLE void chooseFolder();
    // What chooseFolder() does with the panel's answer.
    void handlePick(const std::optional<QUrl>& picked);
    Q_INVOKABLE void clear();

signals:
    void changed();
    // After a successful choice and after a clear.
    void folderChanged();

private:
    const HistoryRootAuthorizationStore& store() const;
    QString wrongFolderMessage() const;

    HistoryRootKind kind_ = HistoryRootKind::codexHome;
    bool required_ = false;
    bool showsClearButton_ = false;
    int refreshToken_ = 0;
    QString displayPath_;
    QString errorMessage_;
    const HistoryRootAuthorizationStore* authorizations_ = nullptr;
    std::shared_ptr<FilePanels> panels_;
    std::optional<std::filesystem::path> home_;
};

} // namespace tb
