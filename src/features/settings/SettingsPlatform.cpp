#include "features/settings/SettingsPlatform.h"

#include "app/AppEnvironment.h"
#include "app/LaunchAtLogin.h"
#include "app/WindowManager.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QStringList>

namespace tb {
namespace {

// The running application's state and windows, reached on first use.
class ApplicationShellOperations final : public ShellOperations {
public:
    void applySettings() override { AppEnvironment::shared().applySettings(); }
    void applyLaunchAtLoginPreference() override {
        AppEnvironment::shared().applyLaunchAtLoginPreference();
        emit launchAtLoginErrorChanged();
    }
    void applyDockIconPolicy() override { AppEnvironment::shared().applyDockIconPolicy(); }
    void applyEnabledProviders() override { AppEnvironment::shared().applyEnabledProviders(); }
    // The application state offers no uninstall yet: the confirmed alert closes and nothing is removed.
    void performUninstall() override {}
    std::optional<std::string> lastLaunchAtLoginError() const override {
        const auto* controller =
            dynamic_cast<const LaunchAtLoginController*>(&AppEnvironment::shared().launchAtLoginController());
        return controller ? controller->lastError() : std::nullopt;
    }
    void showWindow(const std::string& identifier) override { WindowManager::shared().show(identifier); }
    void closeWindow(const std::string& identifier) override { WindowManager::shared().close(identifier); }
};

SettingsPlatform& installed() {
    static SettingsPlatform platform{std::make_shared<DesktopFilePanels>(),
                                     std::make_shared<DesktopFileRevealer>(),
                                     std::make_shared<ApplicationShellOperations>()};
    return platform;
}

} // namespace

SettingsPlatform& SettingsPlatform::current() {
    return installed();
}

void SettingsPlatform::install(SettingsPlatform platform) {
    auto& target = installed();
    if (platform.panels) {
        target.panels = std::move(platform.panels);
    }
    if (platform.revealer) {
        target.revealer = std::move(platform.revealer);
    }
    if (platform.shell) {
        target.shell = std::move(platform.shell);
    }
}

std::optional<QUrl> DesktopFilePanels::chooseFolder(const FolderPanelRequest& request) {
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setWindowTitle(request.title);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setSupportedSchemes({QStringLiteral("file")});
    if (request.start) {
        dialog.setDirectoryUrl(QUrl::fromLocalFile(QString::fromStdString(request.start->string())));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedUrls().constFirst();
}

std::optional<QUrl> DesktopFilePanels::chooseSaveFile(const QString& proposedName) {
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("CSV (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setSupportedSchemes({QStringLiteral("file")});
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedUrls().constFirst();
}

bool DesktopFileRevealer::showItems(const QUrl& item) {
    QDBusInterface fileManager(QStringLiteral("org.freedesktop.FileManager1"),
                               QStringLiteral("/org/freedesktop/FileManager1"),
                               QStringLiteral("org.freedesktop.FileManager1"), QDBusConnection::sessionBus());
    if (!fileManager.isValid()) {
        return false;
    }
    fileManager.setTimeout(3000);
    const QDBusMessage reply = fileManager.call(QStringLiteral("ShowItems"),
                                                QStringList{item.toString(QUrl::FullyEncoded)}, QString());
    return reply.type() == QDBusMessage::ReplyMessage;
}

void DesktopFileRevealer::reveal(const std::filesystem::path& item) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(item.string()));
    if (showItems(url)) {
        return;
    }
    std::error_code error;
    const bool isFolder = std::filesystem::is_directory(item, error);
    const auto folder = isFolder ? item : item.parent_path();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

} // namespace tb
