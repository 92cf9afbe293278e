/*
 * Keeps one process-wide set of settings platform pieces and provides the desktop versions of
 * them. A function-local static holds the panels, revealer and shell, and install swaps in only
 * the pieces it is given. ApplicationShell forwards each operation to an AppEnvironment: the one
 * it was built with, or else the shared one. It sends window requests to WindowRouting.
 * DesktopFilePanels asks the desktop portal's file chooser first and falls back to a restyled,
 * translated Qt dialog that returns only local files. DesktopFileRevealer asks the file manager
 * over D-Bus and otherwise opens the containing folder.
 */
#include "features/settings/SettingsPlatform.h"

#include "app/AppEnvironment.h"
#include "app/LaunchAtLogin.h"
#include "app/seams/WindowRouting.h"
#include "core/l10n/Language.h"
#include "features/settings/FileDialogListLocale.h"
#include "features/shared/Theme.h"
#include "services/platform/PortalFileChooser.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QWindow>

namespace tb {
namespace {

// The static is built on first use with three non-null pieces, and install never stores a null
// piece, so current() always returns pieces that can be dereferenced.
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

// Any piece left null in `platform` keeps the installed one, so a caller can replace only the
// shell and leave the desktop panels and revealer in place.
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

// A null `environment` is not resolved here but on every call, through environment() below.
ApplicationShell::ApplicationShell(AppEnvironment* environment) : environment_(environment) {}

AppEnvironment& ApplicationShell::environment() const {
    return environment_ ? *environment_ : AppEnvironment::shared();
}

void ApplicationShell::applySettings() {
    environment().applySettings();
}

// The signal follows every application, whether it succeeded or failed, so observers re-read
// lastLaunchAtLoginError each time.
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

// Only a LaunchAtLoginController records an error; any other kind of controller yields nothing.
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

namespace {

// The portal's name for the window that asks: its X11 window, when there is one.
QString portalParentWindow() {
    // With no focused window, or on any platform but xcb (Wayland, for one), the empty string
    // gives the portal no parent; a window id 0x3a00007 becomes "x11:3a00007".
    const QWindow* window = QGuiApplication::focusWindow();
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return {};
    }
    return QStringLiteral("x11:%1").arg(window->winId(), 0, 16);
}

// Qt's own texts of its dialog (buttons, columns, places) in the chosen
// language, while the dialog runs.
class DialogTranslation {
public:
    // Loads a translation only for Simplified Chinese, looking up the qtbase catalogue for zh_CN
    // in Qt's translations directory; installed_ records success so that the destructor removes
    // only what it added.
    DialogTranslation() {
        if (ActiveLanguage::get() != Language::simplifiedChinese) {
            return;
        }
        if (translator_.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                             QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            installed_ = QCoreApplication::installTranslator(&translator_);
        }
    }
    ~DialogTranslation() {
        if (installed_) {
            QCoreApplication::removeTranslator(&translator_);
        }
    }
    // Copies are barred because the translator is registered with the application by its address.
    DialogTranslation(const DialogTranslation&) = delete;
    DialogTranslation& operator=(const DialogTranslation&) = delete;

private:
    QTranslator translator_;
    bool installed_ = false;
};

// Qt's dialog in the appearance of the window that opens it, its list in
// the chosen language.
void dressDialog(QFileDialog& dialog) {
    // The non-native dialog is forced first, because the proxy model, style and palette set below
    // act only on Qt's own widget dialog; the proxy and the Fusion style are parented to the
    // dialog so they are deleted with it.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const QLocale locale = FileDialogListLocale::localeFor(ActiveLanguage::get());
    dialog.setLocale(locale);
    dialog.setProxyModel(new FileDialogListLocale(locale, &dialog));
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        fusion->setParent(&dialog);
        dialog.setStyle(fusion);
    }
    dialog.setPalette(Theme::shared().controlPalette());
}

// Runs the dialog modally and keeps only the first selected URL; a cancel, an empty selection or a
// non-local URL all give nothing.
std::optional<QUrl> localSelection(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty()) {
        return std::nullopt;
    }
    const QUrl url = dialog.selectedUrls().constFirst();
    return url.isLocalFile() ? std::optional(url) : std::nullopt;
}

} // namespace

DesktopFilePanels::DesktopFilePanels(QDBusConnection bus)
    : portal_(std::make_unique<PortalFileChooser>(bus)) {}

DesktopFilePanels::~DesktopFilePanels() = default;

// The portal's answer is returned as it is, so the portal path gets neither the translation nor
// the scheme filter of the Qt path.
std::optional<QUrl> DesktopFilePanels::chooseFolder(const FolderPanelRequest& request) {
    if (portal_->isAvailable()) {
        PortalFileChooser::FolderRequest folder{request.title, request.prompt, std::nullopt};
        if (request.start) {
            folder.startFolder = QString::fromStdString(request.start->string());
        }
        return portal_->chooseFolder(folder, portalParentWindow());
    }
    // The translation is declared before the dialog, so it is destroyed after it and Qt's texts
    // stay installed for the dialog's whole life.
    DialogTranslation translation;
    QFileDialog dialog;
    dressDialog(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setWindowTitle(request.title);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    // Limits browsing to local files, matching localSelection's local-only result.
    dialog.setSupportedSchemes({QStringLiteral("file")});
    if (request.start) {
        dialog.setDirectoryUrl(QUrl::fromLocalFile(QString::fromStdString(request.start->string())));
    }
    return localSelection(dialog);
}

std::optional<QUrl> DesktopFilePanels::chooseSaveFile(const QString& title, const QString& proposedName) {
    if (portal_->isAvailable()) {
        // The portal request carries the title, the proposed name and one filter labelled CSV with
        // the pattern *.csv.
        return portal_->chooseSaveFile({title, proposedName, QStringLiteral("CSV"), QStringLiteral("*.csv")},
                                       portalParentWindow());
    }
    DialogTranslation translation;
    QFileDialog dialog;
    dressDialog(dialog);
    dialog.setWindowTitle(title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("CSV (*.csv)"));
    // A name typed without a suffix, such as "usage", comes back as "usage.csv".
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setSupportedSchemes({QStringLiteral("file")});
    dialog.selectFile(proposedName);
    return localSelection(dialog);
}

// The 3000 ms timeout keeps a file manager that does not answer from blocking for longer than
// three seconds; an error reply or a timeout gives false. The empty string is the startup id
// argument of ShowItems.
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

// Falls back only when ShowItems fails. The error_code overload makes a missing item count as a
// non-folder instead of throwing, so a CSV at /a/b.csv that does not exist yet opens /a.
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
