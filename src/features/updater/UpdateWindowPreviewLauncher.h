#pragma once

#include "core/env/ProcessEnvironment.h"

#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <string>

class QQmlEngine;

namespace tb {

class UpdateWindowController;
class UpdateWindowState;

struct UpdateWindowPreviewDependencies {
    std::function<std::optional<std::string>()> runningVersion;
    std::function<bool()> isDark;
    // The folder a leading tilde stands for.
    std::function<std::string()> homeDirectory;
    // The engine the window is built in; the shared one by default.
    QQmlEngine* engine = nullptr;
};

// QA only: opens the update window on a local release-notes file, with no
// check and no updater, so the window can be looked at and captured. Every
// button only closes the window.
class UpdateWindowPreviewLauncher : public QObject {
    Q_OBJECT

public:
    struct Configuration {
        std::string htmlPath;
        std::string newVersion;
        std::optional<std::string> currentVersion;
        std::string locale;
        bool operator==(const Configuration&) const = default;
    };

    static constexpr const char* htmlFlag = "--tallybrook-preview-update-window-html";
    static constexpr const char* versionFlag = "--tallybrook-preview-update-window-version";
    static constexpr const char* currentVersionFlag = "--tallybrook-preview-current-version";
    static constexpr const char* localeFlag = "--tallybrook-preview-locale";
    // The notes file is read whole: larger ones are refused.
    static constexpr std::size_t maximumFileBytes = 1024 * 1024;

    // None unless QA mode is on and the HTML flag has a value.
    static std::optional<Configuration> configuration(const Environment& environment, const Arguments& arguments,
                                                      std::optional<std::string> runningVersion);
    static std::optional<Configuration> configuration(const Environment& environment, const Arguments& arguments);

    using Dependencies = UpdateWindowPreviewDependencies;

    explicit UpdateWindowPreviewLauncher(Configuration configuration, Dependencies dependencies = {},
                                         QObject* parent = nullptr);
    ~UpdateWindowPreviewLauncher() override;

    void show();

    const Configuration& configuration() const { return configuration_; }
    UpdateWindowState& state() const { return *state_; }
    UpdateWindowController& windowController();

    // The file's text, or the error's description. Only a regular file of
    // at most `maximumFileBytes` bytes in UTF-8 is read; a FIFO or a device
    // is refused without blocking.
    struct ReadResult {
        std::optional<std::string> text;
        std::string error;        // English
        std::string chineseError; // the same in Chinese
    };
    static ReadResult readNotesFile(const std::string& path);

private:
    std::function<void()> closeAction();

    Configuration configuration_;
    UpdateWindowState* state_;
    std::unique_ptr<UpdateWindowController> windowController_;
    Dependencies dependencies_;
};

} // namespace tb
