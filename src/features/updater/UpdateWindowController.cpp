/*
 * Owns the update window: a fixed-size QQuickWindow showing the updater QML view with a view model
 * over the shared update state. The controller creates the window on the first show, sets its
 * close callbacks, and on a user's close runs the state's action for the current phase. The
 * window's closing_ flag lets a close run once whether the user or the program starts it;
 * finishClose hides the window and calls onClosed once, and the controller then forgets the window
 * and deletes it later.
 */
#include "features/updater/UpdateWindowController.h"

#include "features/FeatureQml.h"
#include "features/updater/UpdateWindowState.h"
#include "features/updater/UpdateWindowViewModel.h"
#include "features/updater/UpdaterTexts.h"
#include "services/settings/LocalizationStore.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QScreen>

namespace tb {

namespace {

constexpr const char* appIconProvider = "tbappicon";
const QUrl viewUrl(QStringLiteral("qrc:/Tallybrook/updater/UpdateWindowView.qml"));

// "image://tbappicon/<size>": the application's icon.
class AppIconProvider final : public QQuickImageProvider {
public:
    AppIconProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

    // The id is ignored; every request gets the application icon, at the requested size or 48×48.
    QPixmap requestPixmap(const QString&, QSize* size, const QSize& requestedSize) override {
        // An invalid or empty size, such as 0×0, falls back to 48×48.
        const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(48, 48);
        QPixmap pixmap = UpdateWindowViewModel::applicationIcon().pixmap(wanted);
        if (size) {
            *size = pixmap.size();
        }
        return pixmap;
    }
};

} // namespace

UpdateWindow::UpdateWindow(UpdateWindowState& state, QQmlEngine& engine) {
    // A title and a close button only, with no minimise or maximise buttons.
    setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const QSize size(contentWidth, contentHeight);
    resize(size);
    setMinimumSize(size);
    // Equal minimum and maximum keep the window at one size.
    setMaximumSize(size);
    setTitle(UpdateWindowController::windowTitle());
    setIcon(QGuiApplication::windowIcon());
    setColor(Qt::transparent);
    // The provider is added once per engine, which takes ownership of it.
    if (!engine.imageProvider(appIconProvider)) {
        engine.addImageProvider(appIconProvider, new AppIconProvider);
    }
    viewModel_ = new UpdateWindowViewModel(&state, this);
    // The context is a child of the engine's root context and is owned by the window.
    context_ = new QQmlContext(engine.rootContext(), this);
    context_->setContextProperty("updateWindowModel", viewModel_);
    content_ = createViewRootItem(engine, viewUrl, context_);
    content_->setParentItem(contentItem());
    content_->setSize(size);
    // An open window follows a language switch made in Settings, as a window
    // opened after it would read.
    if (auto* localization = qobject_cast<LocalizationStore*>(
            engine.rootContext()->contextProperty("localization").value<QObject*>())) {
        connect(localization, &LocalizationStore::languageChanged, this, [this] {
            setTitle(UpdateWindowController::windowTitle());
            viewModel_->retranslate();
        });
    }
    if (QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        // Centres the window in the screen's available area.
        setPosition(available.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

UpdateWindow::~UpdateWindow() {
    // setParentItem sets only the visual parent, not ownership, so the root item is deleted here.
    delete content_;
}

bool UpdateWindow::event(QEvent* event) {
    // Every close event is accepted and handled here: the window hides through finishClose rather
    // than the default close, and a close while already closing does nothing more.
    if (event->type() == QEvent::Close) {
        if (!closing_) {
            closing_ = true;
            // The handler may end the session and ask for this window's
            // close again: the flag makes that a no-op.
            if (onCloseRequested) {
                onCloseRequested();
            }
            finishClose();
        }
        event->accept();
        return true;
    }
    return QQuickWindow::event(event);
}

// A close started by the program skips onCloseRequested, so no phase action runs.
void UpdateWindow::closeByProgram() {
    if (closing_) {
        return;
    }
    closing_ = true;
    finishClose();
}

void UpdateWindow::finishClose() {
    hide();
    // onClosed is cleared before it is called, so it runs at most once even if it leads back here.
    if (auto closed = std::exchange(onClosed, nullptr)) {
        closed();
    }
}

UpdateWindowController::UpdateWindowController(UpdateWindowState& state, std::function<void()> onWindowClosed,
                                               QObject* parent)
    : QObject(parent), state_(state), onWindowClosed_(std::move(onWindowClosed)) {}

UpdateWindowController::~UpdateWindowController() {
    delete window_.data();
}

QString UpdateWindowController::windowTitle() {
    return UpdaterTexts::windowTitle.q();
}

void UpdateWindowController::show() {
    if (!window_) {
        // Reuses an open window; a new one uses engine_ when set, else the shared engine.
        auto* window = new UpdateWindow(state_, engine_ ? *engine_ : sharedViewEngine());
        window->onCloseRequested = [this] { handleCloseRequest(); };
        window->onClosed = [this, window] { handleClosed(window); };
        window_ = window;
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void UpdateWindowController::closeWindow() {
    if (window_) {
        window_->closeByProgram();
    }
}

bool UpdateWindowController::isWindowVisible() const {
    // A closing window counts as hidden even before it has hidden.
    return window_ && !window_->isClosing() && window_->isVisible();
}

void UpdateWindowController::handleCloseRequest() {
    using Kind = UpdateWindowState::Phase::Kind;
    // In-progress phases cancel, offers are dismissed, results are acknowledged; the rest only
    // clear the action handlers.
    switch (state_.phase().kind()) {
    case Kind::checking:
    case Kind::downloading:
    case Kind::extracting: state_.runAction(state_.onCancel()); break;
    case Kind::updateAvailable:
    case Kind::readyToInstall: state_.runAction(state_.onDismiss()); break;
    case Kind::upToDate:
    case Kind::error: state_.runAction(state_.onAcknowledge()); break;
    case Kind::idle:
    case Kind::installing:
    case Kind::done: state_.clearActionHandlers(); break;
    }
}

void UpdateWindowController::handleClosed(UpdateWindow* window) {
    // Forget the window before anyone hears of the close, so the closed
    // action already sees no update window; delete it once its event ends.
    if (window_ == window) {
        window_ = nullptr;
    }
    window->deleteLater();
    if (onWindowClosed_) {
        onWindowClosed_();
    }
}

} // namespace tb
