#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QUrl>
#include <set>
#include <string>
#include <vector>

class QQmlComponent;
class QQmlContext;
class QQmlEngine;
class QQuickItem;
class QTimer;

namespace tb {

class SettingsDomain;
class SettingsTabSelection;
class SettingsToolbarModel;

// The shape of one window, fixed per identifier.
struct WindowConfig {
    QUrl content; // the root view; empty for an unknown identifier
    bool resizable = false;
    std::optional<QSize> contentSize;
    std::optional<QSize> minimumContentSize;
    std::optional<std::string> autosaveName;
    bool centred = true;
    bool withUpdater = false;

    static WindowConfig forID(const std::string& id);
};

// One application window: a Qt Quick window that hosts its identifier's root
// view and rebuilds it when asked (a language change).
class AppWindow : public QQuickWindow {
    Q_OBJECT

public:
    struct Hooks {
        // Asked when the user closes the window; a program close skips it.
        std::function<bool(const std::string& id)> shouldClose;
        std::function<void(const std::string& id)> willClose;
        // After the close went through (not when the window refused it).
        std::function<void(const std::string& id)> didClose;
    };

    AppWindow(std::string id, WindowConfig config, QQmlEngine& engine, Hooks hooks,
              std::shared_ptr<SettingsDomain> frames);
    ~AppWindow() override;

    const std::string& id() const { return id_; }
    const WindowConfig& config() const { return config_; }
    QQuickItem* content() const { return content_; }
    QQmlContext* context() const { return context_; }
    SettingsTabSelection* tabSelection() const { return tabSelection_; }
    SettingsToolbarModel* toolbar() const { return toolbar_; }

    // The settings toolbar above the content; `openDashboard` is its button's action.
    void configureSettingsToolbar(std::function<void()> openDashboard);

    // Builds the content anew, dropping all view state.
    void rebuildContent();
    // Closes without asking `shouldClose`.
    void closeByProgram();

    // The settings key of the saved frame.
    static std::string frameKey(const std::string& autosaveName);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void layoutItems();
    void fitToContent();
    void releaseContent();
    void restoreFrame();
    void scheduleFrameSave();
    void saveFrame();

    std::string id_;
    WindowConfig config_;
    QQmlEngine& engine_;
    Hooks hooks_;
    std::shared_ptr<SettingsDomain> frames_;
    QQmlContext* context_ = nullptr;
    QQuickItem* content_ = nullptr;
    QQuickItem* toolbarItem_ = nullptr;
    SettingsTabSelection* tabSelection_ = nullptr;
    SettingsToolbarModel* toolbar_ = nullptr;
    QTimer* frameSaveTimer_ = nullptr;
    bool programClose_ = false;
    bool frameRestored_ = false;
};

// Makes and keeps the application's windows: one per identifier, brought
// forward when it is still open, built anew once it was closed.
class WindowManager : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        std::function<QQmlEngine&()> engine;
        // Before every show: the state's window activation.
        std::function<void()> activateForWindow;
        // After a window closes: the state's return to panel-only mode.
        std::function<void(const std::set<std::string>&)> demoteToAccessory;
        // The settings toolbar's dashboard button, after showing the dashboard.
        std::function<void()> refreshDashboard;
        // Whether the onboarding window may be closed by the user.
        std::function<bool()> onboardingMayClose;
        // Where window frames are kept; none keeps no frames.
        std::function<std::shared_ptr<SettingsDomain>()> frames;
    };

    explicit WindowManager(Dependencies dependencies, QObject* parent = nullptr);
    ~WindowManager() override;

    static WindowManager& shared();

    // Keeps the update controller (its window counts as open while visible)
    // and keeps the window titles in the active language from now on.
    void configure(QObject* updater);
    QObject* updater() const { return updater_; }

    void show(const std::string& id);
    void close(const std::string& id);
    // Loads and compiles views ahead of their first show, on the QML loader
    // thread, and keeps them compiled: the first show then only makes the
    // objects. Nothing is made or shown.
    void prepare(const std::vector<QUrl>& views);
    // The quit's first step: no more preparing, and every window and
    // prepared view deleted, so that the view engine can go before the
    // application object. Showing a window afterwards does nothing.
    void shutDown();
    // The same for views (the popover's buttons, the help window's "Got it").
    Q_INVOKABLE void showWindow(const QString& id) { show(id.toStdString()); }
    Q_INVOKABLE void closeWindow(const QString& id) { close(id.toStdString()); }
    bool hasVisibleWindow(const std::set<std::string>& excluding) const;
    static std::string windowTitle(const std::string& id);

    // The window of an identifier, while it exists (tests, the QA report).
    AppWindow* window(const std::string& id) const;
    std::vector<AppWindow*> windows() const;

    // Titles, toolbar texts and contents in the active language.
    void applyTitles();

    // The window a second start brings forward: of the visible application
    // windows (the popover is none), the one that had the focus last, else
    // the one shown last.
    QWindow* frontmostWindow() const;
    // Raises the window and asks for the focus for the user action behind
    // `activationToken` (a startup id or an activation token, may be empty).
    static void bringForward(QWindow& window, const std::string& activationToken);

signals:
    void windowShown(const QString& id);
    void windowClosed(const QString& id);

private:
    std::map<QUrl, QPointer<QQmlComponent>> prepared_;
    AppWindow* makeWindow(const std::string& id);

    Dependencies dependencies_;
    QPointer<QObject> updater_;
    std::map<std::string, QPointer<AppWindow>> windows_;
    bool titlesObserved_ = false;
    bool shutDown_ = false;
    // Top-level windows by the order they last had the focus in, latest last.
    std::vector<QPointer<QWindow>> focusOrder_;
    QPointer<AppWindow> lastShown_;
    void noteFocus(QWindow* window);
};

} // namespace tb
