#include "features/settings/SettingsPlatform.h"

#include "app/AppEnvironment.h"
#include "app/LaunchAtLogin.h"
#include "app/seams/WindowRouting.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QStringList>

namespace tb {
namespace {

SettingsPlatform& installed() {
    static SettingsPlatform platform{std::make_shared<DesktopFilePanels>(),
                                     std::make_shared<DesktopFileRevealer>(),
                                     std::make_shared<ApplicationShell>()};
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

ApplicationShell::ApplicationShell(AppEnvironment* environment) : environment_(environment) {}

AppEnvironment& ApplicationShell::environment() const {
    return environment_ ? *environment_ : AppEnvironment::shared();
}

void ApplicationShell::applySettings() {
    environment().applySettings();
}

void ApplicationShell::applyLaunchAtLoginPreference() {
    environment().applyLaunchAtLoginPreference();
    emit launchAtLoginErrorChanged();
}

void ApplicationShell::applyDockIconPolicy() {
    environment().applyDockIconPolicy();
}

void ApplicationShell::applyEnabledProviders() {
    environment().applyEnabledProviders();
}

void ApplicationShell::performUninstall() {
    environment().performUninstall();
}

std::optional<std::string> ApplicationShell::lastLaunchAtLoginError() const {
    const auto* controller =
        dynamic_cast<const LaunchAtLoginController*>(&environment().launchAtLoginController());
    return controller ? controller->lastError() : std::nullopt;
}

void ApplicationShell::showWindow(const std::string& identifier) {
    WindowRouting::show(identifier);
}

void ApplicationShell::closeWindow(const std::string& identifier) {
    WindowRouting::close(identifier);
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
