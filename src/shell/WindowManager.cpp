/*
 * WindowManager makes and keeps one AppWindow per identifier, held in a map of guarded pointers.
 * Each window builds its identifier's root view, and for settings a toolbar above it, in its own
 * QML context under the engine's root context, then lays them out and, when it has an autosave
 * name, restores and later saves its frame in a SettingsDomain. `show` raises a window that is
 * still visible, and otherwise drops any hidden one and builds a new window from
 * WindowConfig::forID. A close passes through the Hooks: `shouldClose` may refuse a user close,
 * and an accepted close queues `releaseContent`, which deletes the views and then the window
 * itself. The manager also follows the focus order to pick the window a second start brings
 * forward, rebuilds visible contents after a language change, and in `shutDown` deletes everything
 * and runs pending deferred deletes.
 */
#include "shell/WindowManager.h"

#include "app/AppEnvironment.h"
#include "app/ApplicationActivation.h"
#include "app/seams/WindowRouting.h"
#include "app/ShellTexts.h"
#include "app/X11Desktop.h"
#include "core/env/SettingsDomain.h"
#include "features/FeatureQml.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "shell/QmlHost.h"
#include "shell/SettingsToolbarModel.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QCoreApplication>
#include <QTimer>

namespace tb {

namespace {

// Every move and resize restarts a single-shot timer of this length, so a drag writes the frame
// once, 400 ms after it stops.
constexpr int frameSaveDelayMs = 400;
// An empty view still opens as a small window.
constexpr QSize emptyViewSize(400, 300);

const QUrl toolbarUrl(QStringLiteral("qrc:/Tallybrook/shell/SettingsToolbar.qml"));

} // namespace

// The braces fill WindowConfig in field order: content, resizable, contentSize,
// minimumContentSize, autosaveName, centred, withUpdater. For example, settings is resizable,
// opens at 620x520, keeps at least 480x380, saves its frame under "settings", is centred and sees
// the updater.
WindowConfig WindowConfig::forID(const std::string& id) {
    if (id == "dashboard") {
        return {QUrl("qrc:/Tallybrook/mainwindow/MainWindowView.qml"),
                true,
                QSize(980, 680),
                QSize(820, 560),
                "dashboard",
                false,
                true};
    }
    if (id == "settings") {
        return {QUrl("qrc:/Tallybrook/settings/SettingsView.qml"),
                true,
                QSize(620, 520),
                QSize(480, 380),
                "settings",
                true,
                true};
    }
    if (id == "onboarding") {
        // Onboarding and help are fixed-size, so fitToContent sizes them from their content. They
        // keep no frame, and their context hides the updater.
        return {QUrl("qrc:/Tallybrook/onboarding/OnboardingView.qml"), false, {}, {}, {}, true, false};
    }
    if (id == "menubar-help") {
        return {QUrl("qrc:/Tallybrook/menubar/MenuBarHelpView.qml"), false, {}, {}, {}, true, false};
    }
    // An unknown identifier gets the default config, whose content URL is empty.
    return {};
}

// --- AppWindow ---------------------------------------------------------------

AppWindow::AppWindow(std::string id, WindowConfig config, QQmlEngine& engine, Hooks hooks,
                     std::shared_ptr<SettingsDomain> frames)
    : id_(std::move(id)), config_(std::move(config)), engine_(engine), hooks_(std::move(hooks)),
      frames_(std::move(frames)) {
    setObjectName(QString::fromStdString(id_));
    setTitle(QString::fromStdString(WindowManager::windowTitle(id_)));
    // The context is a child of the engine's root context, so a property set here shadows the root
    // one for this window only.
    context_ = new QQmlContext(engine_.rootContext(), this);
    context_->setContextProperty("windowIdentifier", QString::fromStdString(id_));
    // What the views keep while their content is built anew (a language
    // change): the window outlives every content it hosts.
    auto* memory = new QObject(this);
    memory->setObjectName("windowMemory");
    context_->setContextProperty("windowMemory", memory);
    if (!config_.withUpdater) {
        // This null shadows the "updater" that `configure` puts in the root context, so only
        // windows with `withUpdater` reach it.
        context_->setContextProperty("updater", static_cast<QObject*>(nullptr));
    }
    if (config_.minimumContentSize) {
        setMinimumSize(*config_.minimumContentSize);
    }
    if (config_.contentSize) {
        resize(*config_.contentSize);
    }
    // The content is built before centring, so a fixed window already has its fitted size when its
    // centre is computed.
    rebuildContent();
    if (config_.centred) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            setPosition(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    if (config_.autosaveName) {
        // This runs after centring, so a stored frame that still lies on a screen replaces the
        // centred position. Without such a frame, the centred position stays.
        restoreFrame();
        frameSaveTimer_ = new QTimer(this);
        frameSaveTimer_->setSingleShot(true);
        frameSaveTimer_->setInterval(frameSaveDelayMs);
        connect(frameSaveTimer_, &QTimer::timeout, this, &AppWindow::saveFrame);
    }
    // This is set last, so the resizes and moves made in the constructor never schedule a save.
    frameRestored_ = true;
}

// After releaseContent both pointers are null, and deleting null does nothing.
AppWindow::~AppWindow() {
    delete content_;
    delete toolbarItem_;
}

// For example, "settings" gives the key "window.frame.settings".
std::string AppWindow::frameKey(const std::string& autosaveName) {
    return "window.frame." + autosaveName;
}

void AppWindow::configureSettingsToolbar(std::function<void()> openDashboard) {
    // The toolbar is made at most once; later calls return here.
    if (toolbar_) {
        return;
    }
    tabSelection_ = new SettingsTabSelection(this);
    toolbar_ = new SettingsToolbarModel(*tabSelection_, std::move(openDashboard), this);
    context_->setContextProperty("settingsTabSelection", tabSelection_);
    context_->setContextProperty("settingsToolbar", toolbar_);
    // The toolbar shares the window's context, so it sees the tab selection and toolbar model set
    // just above.
    toolbarItem_ = createViewRootItem(engine_, toolbarUrl, context_);
    toolbarItem_->setObjectName("settingsToolbar");
    toolbarItem_->setParentItem(contentItem());
    connect(toolbarItem_, &QQuickItem::implicitHeightChanged, this, &AppWindow::layoutItems);
    // The view was built before the selection existed: build it again now.
    rebuildContent();
}

void AppWindow::rebuildContent() {
    // The old view goes before the new one is made. Any view state not kept in windowMemory is
    // lost.
    delete content_;
    content_ = createViewRootItem(engine_, config_.content, context_);
    content_->setObjectName(QString::fromStdString(id_) + "Content");
    content_->setParentItem(contentItem());
    if (!config_.resizable) {
        // Each rebuild makes a new content item, so these connections never stack up on one
        // object.
        connect(content_, &QQuickItem::implicitWidthChanged, this, &AppWindow::fitToContent);
        connect(content_, &QQuickItem::implicitHeightChanged, this, &AppWindow::fitToContent);
        fitToContent();
    }
    layoutItems();
}

void AppWindow::fitToContent() {
    if (!content_) {
        return;
    }
    QSize size(qRound(content_->implicitWidth()), qRound(content_->implicitHeight()));
    // A content that reports no size yet still gets a 400x300 window.
    if (size.width() <= 0 || size.height() <= 0) {
        size = emptyViewSize;
    }
    const int toolbarHeight = toolbarItem_ ? qRound(toolbarItem_->implicitHeight()) : 0;
    // For example, a content of 600x400 under a toolbar 40 high gives a fixed window of 600x440.
    size.rheight() += toolbarHeight;
    // A fixed window takes exactly the size its content asks for.
    setMinimumSize(size);
    setMaximumSize(size);
    resize(size);
}

void AppWindow::layoutItems() {
    const qreal toolbarHeight = toolbarItem_ ? toolbarItem_->implicitHeight() : 0;
    if (toolbarItem_) {
        toolbarItem_->setPosition({0, 0});
        toolbarItem_->setSize({qreal(width()), toolbarHeight});
    }
    if (content_) {
        content_->setPosition({0, toolbarHeight});
        if (config_.resizable) {
            // qMax keeps the height at 0 when the window is shorter than the toolbar.
            content_->setSize({qreal(width()), qMax<qreal>(0, height() - toolbarHeight)});
        } else {
            // A fixed window was fitted to its content, so the content keeps its implicit size.
            content_->setSize({content_->implicitWidth(), content_->implicitHeight()});
        }
    }
}

void AppWindow::closeByProgram() {
    // The flag is raised only while close() runs, so only that close skips shouldClose. A later
    // user close is asked again.
    programClose_ = true;
    close();
    programClose_ = false;
}

bool AppWindow::event(QEvent* event) {
    if (event->type() != QEvent::Close) {
        return QQuickWindow::event(event);
    }
    // A program close, or a window without a shouldClose hook, always goes ahead.
    if (!programClose_ && hooks_.shouldClose && !hooks_.shouldClose(id_)) {
        event->ignore();
        return true;
    }
    // The frame is saved before the base class handles the close, because saveFrame does nothing
    // once the window is hidden.
    saveFrame();
    if (hooks_.willClose) {
        hooks_.willClose(id_);
    }
    const bool handled = QQuickWindow::event(event);
    if (event->isAccepted()) {
        // A closed window is never shown again (the next show builds a new
        // one), so what its views and the window itself hold goes now;
        // later, since the close may come from a button inside them.
        QMetaObject::invokeMethod(this, &AppWindow::releaseContent, Qt::QueuedConnection);
        if (hooks_.didClose) {
            hooks_.didClose(id_);
        }
    }
    return handled;
}

void AppWindow::releaseContent() {
    // A window that is visible again when the queued call arrives keeps its content.
    if (isVisible()) {
        return;
    }
    // Each item leaves the scene at once, and its deletion waits for the event loop. Its pointer
    // is nulled so the destructor does not delete it a second time.
    for (QQuickItem** item : {&content_, &toolbarItem_}) {
        if (*item) {
            (*item)->setParentItem(nullptr);
            (*item)->deleteLater();
            *item = nullptr;
        }
    }
    releaseResources();
    // A hidden window keeps its frame's pixels (the backing store, a few
    // megabytes for the dashboard) and its paint engine: it goes too, and
    // the manager, which holds it by a guarded pointer, forgets it.
    deleteLater();
}

void AppWindow::resizeEvent(QResizeEvent* event) {
    QQuickWindow::resizeEvent(event);
    layoutItems();
    scheduleFrameSave();
}

void AppWindow::moveEvent(QMoveEvent* event) {
    QQuickWindow::moveEvent(event);
    scheduleFrameSave();
}

void AppWindow::restoreFrame() {
    if (!frames_) {
        return;
    }
    // Only an array of exactly four integers is accepted, read as x, y, width, height, each within
    // ±100000 so the int cast cannot overflow. Any other shape leaves the geometry as it is.
    const auto stored = frames_->object(frameKey(*config_.autosaveName));
    if (!stored || !stored->is_array() || stored->size() != 4) {
        return;
    }
    int values[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(*stored)[i].is_number_integer()) {
            return;
        }
        const auto value = (*stored)[i].get<std::int64_t>();
        if (value < -100000 || value > 100000) {
            return;
        }
        values[i] = static_cast<int>(value);
    }
    QRect frame(values[0], values[1], values[2], values[3]);
    if (config_.minimumContentSize) {
        // The size grows one side at a time: a stored 300x200 with a minimum of 480x380 becomes
        // 480x380, keeping the stored x and y.
        frame.setSize(frame.size().expandedTo(*config_.minimumContentSize));
    }
    // Only a frame that still lies on a screen comes back (a monitor may be gone).
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().intersects(frame)) {
            setGeometry(frame);
            return;
        }
    }
}

void AppWindow::scheduleFrameSave() {
    // Only autosaved windows have the timer. Saves wait until the constructor is done and are
    // skipped while the window is hidden.
    if (frameSaveTimer_ && frameRestored_ && isVisible()) {
        frameSaveTimer_->start();
    }
}

void AppWindow::saveFrame() {
    if (!frames_ || !config_.autosaveName || !isVisible()) {
        return;
    }
    const QRect frame = geometry();
    // The frame is stored as the four-number array that restoreFrame reads back.
    frames_->set(frameKey(*config_.autosaveName),
                 nlohmann::json::array({frame.x(), frame.y(), frame.width(), frame.height()}));
}

// --- WindowManager -------------------------------------------------------------

WindowManager::WindowManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
    // Without an application object, no focus is tracked and frontmostWindow falls back to the
    // other searches.
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &WindowManager::noteFocus);
    }
}

void WindowManager::noteFocus(QWindow* window) {
    // Dead pointers and the window itself are removed before it is appended, so each window
    // appears once, latest last. A null window, when the focus leaves the application, only prunes
    // the list.
    std::erase_if(focusOrder_, [window](const QPointer<QWindow>& known) { return !known || known == window; });
    if (window) {
        focusOrder_.emplace_back(window);
    }
}

namespace {
bool bringable(const QWindow* window) {
    const Qt::WindowType type = window->type();
    // Only visible, top-level windows of the Window or Dialog type qualify. Popups, tool windows
    // and transient dialogs are passed over.
    return window->isVisible() && !window->transientParent() && (type == Qt::Window || type == Qt::Dialog);
}
} // namespace

QWindow* WindowManager::frontmostWindow() const {
    for (auto it = focusOrder_.rbegin(); it != focusOrder_.rend(); ++it) {
        if (*it && bringable(it->data())) {
            return it->data();
        }
    }
    // Nothing had the focus (no window manager, or none given yet): the
    // window shown last, then any other window of the application (the
    // update window).
    QWindow* found = nullptr;
    for (const auto& [id, window] : windows_) {
        // The first bringable window in map order, which is alphabetical by identifier, is kept
        // unless lastShown_ is met. For example, with dashboard and settings both visible and
        // settings shown last, settings is chosen.
        if (window && bringable(window.data()) && (!found || window.data() == lastShown_.data())) {
            found = window.data();
        }
    }
    if (found) {
        return found;
    }
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (bringable(window)) {
            return window;
        }
    }
    return nullptr;
}

void WindowManager::bringForward(QWindow& window, const std::string& activationToken) {
    if (window.windowState() & Qt::WindowMinimized) {
        window.showNormal();
    }
    window.raise();
    // When X11Desktop::activate reports success, nothing else is needed.
    if (X11Desktop::activate(window, activationToken)) {
        return;
    }
    // Wayland's activation takes the token from the environment.
    if (!activationToken.empty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // The token is set before requestActivate so the Wayland activation can pick it up.
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    }
    window.requestActivate();
}

WindowManager::~WindowManager() {
    for (auto& [id, window] : windows_) {
        // Windows already deleted have null pointers here, and deleting those does nothing.
        delete window.data();
    }
}

WindowManager& WindowManager::shared() {
    // The manager is made once, on first use, and never deleted. The window routing seams capture
    // this same pointer.
    static WindowManager* const instance = [] {
        Dependencies dependencies;
        dependencies.engine = []() -> QQmlEngine& {
            return QmlHost::sharedEngine();
        };
        dependencies.activateForWindow = [] {
            AppEnvironment::shared().activateForWindow();
        };
        dependencies.demoteToAccessory = [](const std::set<std::string>& excluding) {
            AppEnvironment::shared().demoteToAccessory(excluding);
        };
        dependencies.refreshDashboard = [] {
            AppEnvironment::shared().refreshDashboard("internal", nullptr);
        };
        dependencies.onboardingMayClose = [] {
            // The user may close onboarding only once a language is chosen and the provider
            // onboarding is complete.
            return LocalizationStore::shared().language().has_value() &&
                   SettingsStore::shared().hasCompletedProviderOnboarding();
        };
        dependencies.frames = [] {
            return SettingsDomain::application();
        };
        auto* made = new WindowManager(std::move(dependencies));
        WindowRouting::install({
            .show = [made](const std::string& id) { made->show(id); },
            .close = [made](const std::string& id) { made->close(id); },
            .hasVisibleWindow =
                [made](const std::set<std::string>& excluding) { return made->hasVisibleWindow(excluding); },
            .isVisible =
                [made](const std::string& id) {
                    const AppWindow* window = made->window(id);
                    return window && window->isVisible();
                },
        });
        return made;
    }();
    return *instance;
}

void WindowManager::configure(QObject* updater) {
    updater_ = updater;
    if (dependencies_.engine) {
        // The updater goes into the root context, where every window's context inherits it unless
        // it shadows it with null.
        dependencies_.engine().rootContext()->setContextProperty("updater", updater);
    }
    applyTitles();
    // The guard keeps repeated configure calls from connecting the language signal more than once.
    if (!titlesObserved_) {
        titlesObserved_ = true;
        // A later pass, never inside the language change itself.
        connect(
            &LocalizationStore::shared(), &LocalizationStore::tickForceRedrawChanged, this,
            [this] {
                applyTitles();
                for (AppWindow* open : windows()) {
                    // A closed window has given its content back and is never shown again.
                    if (open->isVisible()) {
                        open->rebuildContent();
                    }
                }
            },
            Qt::QueuedConnection);
    }
}

std::string WindowManager::windowTitle(const std::string& id) {
    return ShellTexts::windowTitle(id);
}

AppWindow* WindowManager::window(const std::string& id) const {
    const auto found = windows_.find(id);
    // Null means an unknown identifier, or a window that deleted itself after a close.
    return found == windows_.end() ? nullptr : found->second.data();
}

std::vector<AppWindow*> WindowManager::windows() const {
    std::vector<AppWindow*> all;
    for (const auto& [id, window] : windows_) {
        if (window) {
            all.push_back(window.data());
        }
    }
    return all;
}

void WindowManager::prepare(const std::vector<QUrl>& views) {
    if (!dependencies_.engine || shutDown_) {
        return;
    }
    for (const QUrl& url : views) {
        // Each URL is prepared once, so repeating a URL does nothing. The components are owned by
        // the engine.
        if (!prepared_.contains(url)) {
            prepared_[url] = new QQmlComponent(&dependencies_.engine(), url, QQmlComponent::Asynchronous,
                                               &dependencies_.engine());
        }
    }
}

void WindowManager::shutDown() {
    // The flag is set first, so show and prepare return at once from here on.
    shutDown_ = true;
    for (auto& [id, window] : windows_) {
        delete window.data();
    }
    windows_.clear();
    for (auto& [url, component] : prepared_) {
        delete component.data();
    }
    prepared_.clear();
    // Windows closed earlier wait for a deferred delete that no event loop
    // will run any more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void WindowManager::show(const std::string& id) {
    if (shutDown_) {
        return;
    }
    if (dependencies_.activateForWindow) {
        dependencies_.activateForWindow();
    }
    AppWindow* existing = window(id);
    // A window that is still visible is only brought forward; its content is not rebuilt.
    if (existing && existing->isVisible()) {
        if (existing->windowState() & Qt::WindowMinimized) {
            existing->showNormal();
        }
        existing->raise();
        existing->requestActivate();
        lastShown_ = existing;
        emit windowShown(QString::fromStdString(id));
        return;
    }
    // A hidden window was closed and is never reused: it leaves the map and a fresh one replaces
    // it.
    if (existing) {
        windows_.erase(id);
        existing->deleteLater();
    }
    AppWindow* made = makeWindow(id);
    windows_[id] = made;
    // lastShown_ is the fallback frontmostWindow uses when no focus order is known.
    lastShown_ = made;
    ApplicationActivation::shared().applyTo(*made);
    made->show();
    made->raise();
    made->requestActivate();
    emit windowShown(QString::fromStdString(id));
}

AppWindow* WindowManager::makeWindow(const std::string& id) {
    AppWindow::Hooks hooks;
    hooks.shouldClose = [this](const std::string& closing) {
        // Only onboarding can be refused, and only when its dependency says it may not close yet.
        return closing != "onboarding" || !dependencies_.onboardingMayClose ||
               dependencies_.onboardingMayClose();
    };
    hooks.willClose = [this](const std::string& closing) {
        if (dependencies_.demoteToAccessory) {
            // The closing window is passed as excluded because it is still visible while willClose
            // runs.
            dependencies_.demoteToAccessory({closing});
        }
    };
    hooks.didClose = [this](const std::string& closed) {
        emit windowClosed(QString::fromStdString(closed));
    };
    auto* made = new AppWindow(id, WindowConfig::forID(id), dependencies_.engine(), std::move(hooks),
                               dependencies_.frames ? dependencies_.frames() : nullptr);
    if (id == "settings") {
        made->configureSettingsToolbar([this] {
            show("dashboard");
            if (dependencies_.refreshDashboard) {
                dependencies_.refreshDashboard();
            }
        });
    }
    return made;
}

void WindowManager::close(const std::string& id) {
    if (AppWindow* existing = window(id)) {
        // A program close skips shouldClose, so this closes onboarding even before it is allowed
        // to close by the user.
        existing->closeByProgram();
    }
}

bool WindowManager::hasVisibleWindow(const std::set<std::string>& excluding) const {
    for (const auto& [id, window] : windows_) {
        if (!excluding.contains(id) && window && window->isVisible()) {
            return true;
        }
    }
    if (updater_) {
        bool visible = false;
        // The update controller answers for its own window, which a
        // minimised state does not count for.
        if (updater_->metaObject()->indexOfMethod("isUpdateWindowVisible()") >= 0 &&
            QMetaObject::invokeMethod(updater_.data(), "isUpdateWindowVisible", Qt::DirectConnection,
                                      Q_RETURN_ARG(bool, visible))) {
            return visible;
        }
    }
    return false;
}

void WindowManager::applyTitles() {
    for (AppWindow* open : windows()) {
        open->setTitle(QString::fromStdString(windowTitle(open->id())));
        if (open->toolbar()) {
            // Only the settings window has a toolbar whose labels need refreshing.
            open->toolbar()->refreshLabels();
        }
    }
}

} // namespace tb
