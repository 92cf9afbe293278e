/*
 * Turns QA command-line flags into a preview configuration, then shows the update window on a
 * local release-notes file. configuration() yields nothing unless QA mode is active and the HTML
 * flag carries a value; otherwise it fills in defaults for the version and the locale. show()
 * expands a leading tilde, reads the file through readNotesFile and resets the shared state. It
 * then writes either a failed phase with only an acknowledge handler, or an updateAvailable phase
 * whose install, skip and dismiss handlers all close the window. The window controller is built on
 * the first show and shares the one state the launcher parents.
 */
#include "features/updater/UpdateWindowPreviewLauncher.h"
#include "core/l10n/SystemReason.h"

#include "core/analytics/UnicodeText.h"
#include "core/env/BuildInfo.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/OutsideFile.h"
#include "core/env/ProcessEnvironment.h"
#include "features/updater/ReleaseNotesCSS.h"
#include "features/updater/UpdateAppearance.h"
#include "features/updater/UpdaterTexts.h"
#include "features/updater/UpdateWindowController.h"
#include "features/updater/UpdateWindowState.h"

#include <cerrno>
#include <cstring>
#include <QPointer>
#include <QStringDecoder>

namespace tb {

namespace {

// The first argument that is the flag, or starts with the flag and "=",
// decides; a later one is never looked at.
std::optional<std::string> valueAfter(const std::string& flag, const Arguments& arguments) {
    // With flag "--x" the prefix is "--x=", so "--x=a.html" matches the second test, while "--xy"
    // matches neither test and is passed over.
    const std::string prefix = flag + "=";
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == flag) {
            // A bare flag followed by nothing or by another flag counts as having no value, and
            // the search ends there: ["--x", "--y", "a"] gives none.
            if (i + 1 >= arguments.size() || arguments[i + 1].starts_with("--")) {
                return std::nullopt;
            }
            return arguments[i + 1];
        }
        if (argument.starts_with(prefix)) {
            std::string rest = argument.substr(prefix.size());
            // An empty value after "=" also counts as none, so "--x=" behaves like an absent flag.
            return rest.empty() ? std::nullopt : std::optional(std::move(rest));
        }
    }
    return std::nullopt;
}

std::optional<std::string> buildShortVersion() {
    return BuildInfo::text(BuildInfo::infoDictionary(), BuildInfo::shortVersionKey);
}

} // namespace

std::optional<UpdateWindowPreviewLauncher::Configuration>
UpdateWindowPreviewLauncher::configuration(const Environment& environment, const Arguments& arguments,
                                           std::optional<std::string> runningVersion) {
    // The preview stays off outside QA mode, whatever flags are given.
    if (!LocalQAEnvironment::activeConfiguration(environment, arguments)) {
        return std::nullopt;
    }
    auto htmlPath = valueAfter(htmlFlag, arguments);
    if (!htmlPath) {
        return std::nullopt;
    }
    Configuration configuration;
    configuration.htmlPath = std::move(*htmlPath);
    // The new version falls back from the version flag, to the running build's short version, to
    // the literal "Preview".
    configuration.newVersion =
        valueAfter(versionFlag, arguments).value_or(runningVersion.value_or("Preview"));
    configuration.currentVersion = valueAfter(currentVersionFlag, arguments);
    configuration.locale = valueAfter(localeFlag, arguments).value_or("zh-Hans");
    return configuration;
}

std::optional<UpdateWindowPreviewLauncher::Configuration>
UpdateWindowPreviewLauncher::configuration(const Environment& environment, const Arguments& arguments) {
    // Takes the running version from the build's info dictionary; the three-argument overload lets
    // a caller supply it instead.
    return configuration(environment, arguments, buildShortVersion());
}

UpdateWindowPreviewLauncher::UpdateWindowPreviewLauncher(Configuration configuration,
                                                         Dependencies dependencies, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)), state_(new UpdateWindowState(this)),
      dependencies_(std::move(dependencies)) {
    // Each empty dependency gets its production default, so a caller may override any subset of
    // them.
    if (!dependencies_.runningVersion) {
        dependencies_.runningVersion = buildShortVersion;
    }
    if (!dependencies_.isDark) {
        dependencies_.isDark = UpdateAppearance::isDark;
    }
    if (!dependencies_.homeDirectory) {
        // The account's home, not HOME: in QA mode HOME names the QA home.
        dependencies_.homeDirectory = [] {
            return ProcessEnvironment::accountHomeDirectory().string();
        };
    }
}

UpdateWindowPreviewLauncher::~UpdateWindowPreviewLauncher() = default;

UpdateWindowController& UpdateWindowPreviewLauncher::windowController() {
    if (!windowController_) {
        // Built on first use, not in the constructor. The engine passed here applies to windows
        // the controller builds later.
        windowController_ = std::make_unique<UpdateWindowController>(*state_);
        windowController_->setEngine(dependencies_.engine);
    }
    return *windowController_;
}

std::function<void()> UpdateWindowPreviewLauncher::closeAction() {
    // The QPointer lets a handler outlive the launcher: once the launcher is destroyed, or while
    // no controller exists, a press does nothing.
    QPointer<UpdateWindowPreviewLauncher> self(this);
    return [self] {
        if (self && self->windowController_) {
            self->windowController_->closeWindow();
        }
    };
}

UpdateWindowPreviewLauncher::ReadResult UpdateWindowPreviewLauncher::readNotesFile(const std::string& path) {
    // Both messages lead with the path, joined by an ASCII colon in English and a full-width colon
    // in Chinese.
    const auto failure = [&](const LocalizedText& why) {
        return ReadResult{std::nullopt, path + ": " + why.en, path + "：" + why.zh};
    };
    const auto systemFailure = [&](int code) {
        return ReadResult{std::nullopt, path + ": " + SystemReason::text(code, Language::english),
                          path + "：" + SystemReason::text(code, Language::simplifiedChinese)};
    };
    std::error_code error;
    std::optional<std::string> text = OutsideFile::read(path, maximumFileBytes, error);
    if (!text) {
        // Size and file-type refusals use the updater's own texts; any other error code is
        // described by the system in both languages.
        if (error == std::errc::file_too_large) {
            return failure(UpdaterTexts::largerThanOneMiB);
        }
        // Both of these codes are reported as "not a regular file".
        if (error == std::errc::is_a_directory || error == std::errc::invalid_argument) {
            return failure(UpdaterTexts::notRegularFile);
        }
        return systemFailure(error.value());
    }
    // Decodes only to test validity: the decoded text is dropped, and the original bytes are
    // returned when the decoder reports no error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded =
        decoder.decode(QByteArrayView(text->data(), static_cast<qsizetype>(text->size())));
    (void)decoded;
    if (decoder.hasError()) {
        return failure(UpdaterTexts::notUtf8);
    }
    return ReadResult{std::move(*text), {}, {}};
}

void UpdateWindowPreviewLauncher::show() {
    std::string path = configuration_.htmlPath;
    // Only "~" or a "~/" prefix is expanded: "~/notes.html" becomes the home folder plus
    // "/notes.html", while "~other/x" is kept as given.
    if (path == "~" || path.starts_with("~/")) {
        path = dependencies_.homeDirectory() + path.substr(1);
    }
    const ReadResult read = readNotesFile(path);
    // Reset before either branch, so nothing from an earlier show survives, handlers included.
    state_->reset();
    if (!read.text) {
        state_->setPhase(UpdateWindowState::Phase::failed(read.error, read.chineseError));
        // In the failed phase the only handler set is acknowledge, the one the Done button reads.
        state_->setOnAcknowledge(closeAction());
        windowController().show();
        return;
    }
    const std::string& text = *read.text;
    state_->setNewVersion(configuration_.newVersion);
    state_->setCurrentVersion(
        configuration_.currentVersion.value_or(dependencies_.runningVersion().value_or("?")));
    state_->setIsCritical(false);
    // When UnicodeText::isBlank holds, the notes are marked absent and the HTML stays empty, so
    // the view shows its no-notes text rather than a page.
    const bool hasNotes = !UnicodeText::isBlank(text);
    state_->setHasReleaseNotes(hasNotes);
    state_->setReleaseNotesHTML(
        hasNotes ? ReleaseNotesCSS::wrapHTML(text, dependencies_.isDark(), configuration_.locale)
                 : std::string());
    state_->setPhase(UpdateWindowState::Phase::updateAvailable);
    // Install, skip and dismiss each only close the window; because runAction clears every handler
    // first, a second press finds nothing.
    state_->setOnInstall(closeAction());
    state_->setOnSkip(closeAction());
    state_->setOnDismiss(closeAction());
    // A repeated show re-reads the file and raises the existing window if there is one.
    windowController().show();
}

} // namespace tb
