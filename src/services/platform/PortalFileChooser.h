#pragma once

#include <optional>
#include <QDBusConnection>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace tb {

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser on
// the session bus), the dialog desktop Linux applications use: it draws in
// the desktop's own language and appearance. Each call waits, in a local
// event loop as a modal dialog does, until the user is done; nothing means
// cancelled. Only local files come back.
class PortalFileChooser : public QObject {
    Q_OBJECT

public:
    struct FolderRequest {
        QString title;
        QString acceptLabel;
        std::optional<QString> startFolder;
    };
    struct SaveRequest {
        QString title;
        QString proposedName;
        // One filter: its name and its glob, such as "CSV", "*.csv".
        QString filterName;
        QString filterGlob;
    };

    explicit PortalFileChooser(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);

    // A portal with a file chooser answers on the bus.
    bool isAvailable() const;
    // `parentWindow` is the portal's window identifier ("x11:<hex id>"), or
    // empty.
    std::optional<QUrl> chooseFolder(const FolderRequest& request, const QString& parentWindow = {});
    std::optional<QUrl> chooseSaveFile(const SaveRequest& request, const QString& parentWindow = {});

    // The local file of the first URI a successful response carries.
    static std::optional<QUrl> firstLocalFile(uint response, const QVariantMap& results);

private slots:
    void handleResponse(uint response, const QVariantMap& results);

private:
    std::optional<QUrl> request(const QString& method, const QString& parentWindow, const QString& title,
                                QVariantMap options);

    QDBusConnection bus_;
    bool answered_ = false;
    uint response_ = 2;
    QVariantMap results_;
    QEventLoop* loop_ = nullptr;
};

} // namespace tb
