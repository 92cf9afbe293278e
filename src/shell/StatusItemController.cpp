#include "shell/StatusItemController.h"

#include "app/AppEnvironment.h"
#include "app/X11Desktop.h"
#include "core/log/SystemLog.h"
#include "features/FeatureQml.h"
#include "services/platform/ServiceClock.h"
#include "services/platform/StatusNotifierItem.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "shell/MenuBarTitleBuilder.h"
#include "shell/QmlHost.h"
#include "shell/StatusLabelPainter.h"

#include <QCursor>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtEndian>

namespace tb {

namespace {

using namespace std::chrono_literals;

const QUrl popoverContentUrl(QStringLiteral("qrc:/Tallybrook/menubar/MenuBarRootView.qml"));

// A click on the icon first takes the focus from the popover, which hides it;
// the click that follows must not open it again.
constexpr auto reopenGuard = 300ms;

std::vector<StatusItemGeometry::Screen> desktopScreens() {
    std::vector<StatusItemGeometry::Screen> screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    }
    return screens;
}

std::string rectText(const QRect& r) {
    return "{{" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + "}, {" + std::to_string(r.width()) +
           ", " + std::to_string(r.height()) + "}}";
}

StatusNotifierPixmap notifierPixmap(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    StatusNotifierPixmap pixmap{argb.width(), argb.height(), {}};
    pixmap.argb.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<uchar*>(pixmap.argb.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4) {
            qToBigEndian(line[x], out);
        }
    }
    return pixmap;
}

// The icon in the sizes hosts pick from; without figures, the gauge symbol.
StatusNotifierPixmaps notifierPixmaps(const std::vector<StatusLabelPainter::Figure>& figures,
                                      StatusLabelPainter::Weight weight) {
    StatusNotifierPixmaps pixmaps;
    for (int side : StatusLabelPainter::iconSides()) {
        const QImage image = figures.empty()
                                 ? StatusLabelPainter::gaugeIcon().pixmap(QSize(side, side), 1.0).toImage()
                                 : StatusLabelPainter::paint(figures, weight, side);
        pixmaps.push_back(notifierPixmap(image));
    }
    return pixmaps;
}

std::vector<MenuBarLabelModel::Row> widestRows(std::vector<MenuBarLabelModel::Row> rows) {
    for (auto& row : rows) {
        row.fiveHour = "100%";
        row.sevenDay = "100%";
    }
    return rows;
}

} // namespace

StatusItemController::StatusItemController(AppEnvironment& env, LocalizationStore& localization,
                                           SettingsStore& settings, QObject* updater,
                                           Dependencies dependencies, QObject* parent)
    : QObject(parent), env_(env), localization_(localization), settings_(settings), updater_(updater),
      dependencies_(std::move(dependencies)) {
    if (!dependencies_.engine) {
        dependencies_.engine = &QmlHost::sharedEngine();
    }
    if (!dependencies_.clock) {
        dependencies_.clock = &ServiceClock::system();
    }
    if (!dependencies_.iconState) {
        dependencies_.iconState = [this] {
            return realIconState();
        };
    }

    if (!dependencies_.sessionBusUsable) {
        dependencies_.sessionBusUsable = [] {
            return QDBusConnection::sessionBus().isConnected();
        };
    }
    if (!dependencies_.trayIconCanStandIn) {
        dependencies_.trayIconCanStandIn = QGuiApplication::platformName() == QLatin1String("xcb");
    }

    // The popover: one frameless tool window, made once, above the others,
    // out of the taskbar, on every desktop, gone when it loses the focus.
    popover_ = new QQuickWindow();
    popover_->setObjectName("popover");
    // Never shown (the window is frameless); it names the window for tools.
    popover_->setTitle(QStringLiteral("Tallybrook popover"));
    popover_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popover_->setColor(Qt::transparent);
    popoverContext_ = new QQmlContext(dependencies_.engine->rootContext(), popover_);
    popoverContext_->setContextProperty("windowIdentifier", QStringLiteral("popover"));
    popoverContext_->setContextProperty("popoverWindow", popover_);
    buildPopoverContent();
    connect(popover_, &QWindow::activeChanged, this, &StatusItemController::hidePopoverOnFocusLoss);
    connect(popover_, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible) {
            emit popoverShown();
        } else {
            emit popoverHidden();
        }
    });
    // A language change rebuilds the whole content, in a later pass.
    connect(&localization_, &LocalizationStore::tickForceRedrawChanged, this,
            &StatusItemController::buildPopoverContent, Qt::QueuedConnection);

    // Screen changes, and a tray host that appears or leaves.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &StatusItemController::screenParamsChanged);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &StatusItemController::screenParamsChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
            &StatusItemController::screenParamsChanged);
    for (QScreen* screen : QGuiApplication::screens()) {
        connect(screen, &QScreen::geometryChanged, this, &StatusItemController::screenParamsChanged);
        connect(screen, &QScreen::availableGeometryChanged, this, &StatusItemController::screenParamsChanged);
    }
    X11Desktop::connectTrayHostChanged(this, SLOT(screenParamsChanged()));

    // The label follows exactly what it is built from.
    for (auto signal : {&SettingsStore::menuBarIconProvidersChanged, &SettingsStore::enabledProvidersChanged,
                        &SettingsStore::quotaDisplayModeChanged, &SettingsStore::menuBarLabelStyleChanged}) {
        connect(&settings_, signal, this, &StatusItemController::scheduleRender);
    }
    for (auto signal : {&AppEnvironment::latestRateLimitsChanged, &AppEnvironment::latestClaudeUsageChanged,
                        &AppEnvironment::dashboardSnapshotChanged}) {
        connect(&env_, signal, this, &StatusItemController::scheduleRender);
    }
    renderLabel();

    // The face: our StatusNotifierItem once the bus says a watcher runs, the
    // tray icon when it says none does (or without a bus).
    if (dependencies_.sessionBusUsable()) {
        notifier_ =
            std::make_unique<StatusNotifierItem>(QDBusConnection::sessionBus(), QStringLiteral("Tallybrook"));
        connect(notifier_.get(), &StatusNotifierItem::activated, this,
                &StatusItemController::handleNotifierActivation);
        connect(notifier_.get(), &StatusNotifierItem::secondaryActivated, this,
                &StatusItemController::handleNotifierActivation);
        connect(notifier_.get(), &StatusNotifierItem::contextMenuRequested, this,
                &StatusItemController::handleNotifierActivation);
        connect(notifier_.get(), &StatusNotifierItem::stateChanged, this,
                &StatusItemController::notifierStateChanged);
        applyFace();
        notifier_->start();
    } else {
        useTrayIcon();
    }
}

bool StatusItemController::hostDrawsLabel(const QString& hostProgram) {
    // Only these are known to draw XAyatanaLabel. The desktop's name tells
    // nothing: XFCE's own tray, KDE, LXQt and most others show only the icon.
    static const QStringList labelHosts{QStringLiteral("gnome-shell"),
                                        QStringLiteral("ayatana-indicator-application-service"),
                                        QStringLiteral("indicator-application-service")};
    return labelHosts.contains(hostProgram);
}

void StatusItemController::notifierStateChanged() {
    const bool besideIcon = hostDrawsLabel(dependencies_.hostProgram.value_or(notifier_->watcherProgram()));
    if (besideIcon != labelBesideIcon_) {
        labelBesideIcon_ = besideIcon;
        applyFace();
    }
    if (notifier_->isShown()) {
        // A watcher and a host, also ones that came after the tray icon: one
        // item only.
        if (face_ != Face::statusNotifier) {
            trayIcon_.reset();
            face_ = Face::statusNotifier;
            applyFace();
        }
    } else if (notifier_->isSettled() && face_ == Face::pending && *dependencies_.trayIconCanStandIn) {
        // No watcher, or one that shows nothing: an X11 tray stands in.
        // Elsewhere the toolkit's tray icon would be a StatusNotifierItem of
        // its own, so the item waits for a watcher. Once shown, the item stays
        // ours while a watcher restarts.
        useTrayIcon();
    }
    screenParamsChanged();
}

void StatusItemController::useTrayIcon() {
    face_ = Face::trayIcon;
    trayIcon_ = std::make_unique<QSystemTrayIcon>();
    trayIcon_->setObjectName("Tallybrook");
    connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, &StatusItemController::handleActivation);
    applyFace();
    trayIcon_->show();
}

void StatusItemController::applyFace() {
    if (trayIcon_) {
        trayIcon_->setIcon(StatusLabelPainter::icon(figures_, weight_, qGuiApp->devicePixelRatio()));
        trayIcon_->setToolTip(toolTip_);
    }
    if (notifier_) {
        const bool anyRow = !labelRows_.empty();
        notifier_->setLabel(anyRow ? labelText_ : QString(), anyRow ? labelGuide_ : QString());
        notifier_->setToolTip(toolTip_, QString());
        notifier_->setIcon(notifierPixmaps(
            labelBesideIcon_ ? std::vector<StatusLabelPainter::Figure>{} : figures_, weight_));
    }
}

StatusItemController::~StatusItemController() {
    expiryRender_.reset();
    delete popoverContent_;
    delete popover_;
}

void StatusItemController::setRowsSource(RowsSource source) {
    dependencies_.rows = std::move(source);
    renderLabel();
}

void StatusItemController::scheduleRender() {
    if (renderQueued_) {
        return;
    }
    renderQueued_ = true;
    QPointer<StatusItemController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                self->renderQueued_ = false;
                self->renderLabel();
            }
        },
        Qt::QueuedConnection);
}

MenuBarLabelModel::Inputs StatusItemController::labelInputs() const {
    const auto& snapshot = env_.dashboardSnapshot();
    return {settings_.menuBarIconProviders(),
            settings_.enabledProviders(),
            env_.latestRateLimits(),
            env_.latestClaudeUsage(),
            snapshot ? snapshot->codexQuota : std::nullopt,
            settings_.quotaDisplayMode()};
}

void StatusItemController::renderLabel() {
    Rows rows = dependencies_.rows ? dependencies_.rows() : Rows{};
    // A window whose reset passes turns to "--" without a new reading: draw
    // the label again then (never on a steady timer).
    expiryRender_.reset();
    if (const auto expiry = MenuBarLabelModel::nextExpiry(labelInputs(), env_.now())) {
        const auto delay = std::chrono::duration_cast<ServiceClock::Duration>(*expiry - env_.now()) +
                           std::chrono::seconds(1);
        QPointer<StatusItemController> self(this);
        expiryRender_ = dependencies_.clock->schedule(delay, [self] {
            if (self) {
                self->scheduleRender();
            }
        });
    }
    const bool native = settings_.menuBarLabelStyle() == SettingsStore::MenuBarLabelStyle::native;
    const auto title = native ? MenuBarTitleBuilder::native : MenuBarTitleBuilder::emphasis;
    labelText_ = QString::fromStdString(title(rows).text());
    labelGuide_ = QString::fromStdString(title(widestRows(rows)).text());
    toolTip_ = rows.empty() ? QStringLiteral("Tallybrook") : labelText_;
    figures_ = StatusLabelPainter::squareFigures(rows, settings_.quotaDisplayMode());
    weight_ = native ? StatusLabelPainter::Weight::regular : StatusLabelPainter::Weight::heavy;
    labelRows_ = std::move(rows);
    applyFace();
    emit labelRendered();
}

void StatusItemController::buildPopoverContent() {
    delete popoverContent_;
    popoverContent_ = createViewRootItem(*dependencies_.engine, popoverContentUrl, popoverContext_);
    popoverContent_->setObjectName("popoverContent");
    popoverContent_->setParentItem(popover_->contentItem());
    auto fit = [this] {
        QSize size(qRound(popoverContent_->implicitWidth()), qRound(popoverContent_->implicitHeight()));
        if (size.width() <= 0 || size.height() <= 0) {
            size = QSize(360, 240); // an empty view still shows as a small panel
        }
        popoverContent_->setSize(size);
        if (popover_->isVisible()) {
            placePopover(size); // moved and resized at once
        } else {
            popover_->resize(size);
        }
    };
    connect(popoverContent_, &QQuickItem::implicitWidthChanged, this, fit);
    connect(popoverContent_, &QQuickItem::implicitHeightChanged, this, fit);
    fit();
}

StatusItemGeometry::IconState StatusItemController::realIconState() const {
    StatusItemGeometry::IconState state;
    switch (face_) {
    case Face::pending:
        break;
    case Face::statusNotifier:
        // Seen when the watcher took the item and a host shows items; a
        // StatusNotifier host never tells where the icon is.
        state.trayAvailable = notifier_->isShown();
        state.iconVisible = true;
        break;
    case Face::trayIcon:
        // An XEmbed host tells the icon's place once it has docked it.
        state.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
        state.iconVisible = trayIcon_->isVisible();
        state.geometry = trayIcon_->geometry();
        break;
    }
    return state;
}

StatusItemVisibility StatusItemController::currentVisibility() {
    const auto state = dependencies_.iconState();
    if (!state.trayAvailable || !state.iconVisible) {
        Log::discover().info(std::string("visibility=clipped reason=no-window isVisible=") +
                             (state.iconVisible ? "1" : "0") +
                             " hasButton=" + (state.trayAvailable ? "1" : "0"));
        return StatusItemVisibility::clipped;
    }
    std::optional<QRect> screenFrame;
    if (state.geometry) {
        QScreen* screen = QGuiApplication::screenAt(state.geometry->center());
        if (!screen) {
            screen = QGuiApplication::primaryScreen();
        }
        if (screen) {
            screenFrame = screen->geometry();
        }
    }
    const auto result = StatusItemGeometry::visibility(state, screenFrame);
    Log::discover().info(std::string("visibility=") + rawValue(result) + " buttonFrame=" +
                         (state.geometry ? rectText(*state.geometry) : std::string("unknown")) +
                         " screenFrame=" + (screenFrame ? rectText(*screenFrame) : std::string("nil")));
    return result;
}

QRect StatusItemController::popoverAnchor() const {
    const auto state = dependencies_.iconState();
    if (state.geometry && state.geometry->width() > 0) {
        return *state.geometry;
    }
    if (face_ != Face::statusNotifier) {
        return QRect(QCursor::pos(), QSize(1, 1));
    }
    // The host's click, or for a popover the application opens itself (the
    // first run, the help window's Re-check) the last one: the pointer may be
    // anywhere on the screen by then. Before any click, the panel's end.
    if (lastClickAnchor_) {
        return *lastClickAnchor_;
    }
    QScreen* primary = QGuiApplication::primaryScreen();
    return StatusItemGeometry::panelEdgeAnchor(
        primary ? StatusItemGeometry::Screen{primary->geometry(), primary->availableGeometry()}
                : StatusItemGeometry::Screen{});
}

void StatusItemController::placePopover(std::optional<QSize> size) {
    std::optional<StatusItemGeometry::Screen> fallback;
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        fallback = StatusItemGeometry::Screen{primary->geometry(), primary->availableGeometry()};
    }
    const auto screen = StatusItemGeometry::menuBarScreenFrame(popoverAnchor_, desktopScreens(), fallback);
    const QSize windowSize = size.value_or(popover_->size());
    popover_->setGeometry(
        QRect(StatusItemGeometry::menuBarPopoverOrigin(windowSize, popoverAnchor_, screen, 0), windowSize));
}

void StatusItemController::popoverWillShow() {
    if (settings_.hasCompletedProviderOnboarding()) {
        env_.refreshAll(true, "popover");
    }
}

void StatusItemController::showPopover() {
    popoverWillShow();
    // The window manager forgets the skip and the stickiness on every hide.
    X11Desktop::setSkipTaskbar(*popover_, true);
    X11Desktop::setSticky(*popover_);
    popoverAnchor_ = popoverAnchor();
    placePopover();
    popover_->show();
    placePopover();
    popover_->raise();
    popover_->requestActivate();
}

void StatusItemController::closePopover() {
    popover_->hide();
}

bool StatusItemController::isPopoverShown() const {
    return popover_->isVisible();
}

void StatusItemController::togglePopover() {
    if (isPopoverShown()) {
        closePopover();
        return;
    }
    if (lastFocusLossHide_ && dependencies_.clock->continuousNow() - *lastFocusLossHide_ < reopenGuard) {
        return;
    }
    showPopover();
}

void StatusItemController::handleActivation(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Context) {
        return;
    }
    togglePopover();
}

void StatusItemController::handleNotifierActivation(std::optional<QPoint> position) {
    if (position) {
        lastClickAnchor_ = QRect(*position, QSize(1, 1));
    }
    togglePopover();
}

void StatusItemController::hidePopoverOnFocusLoss() {
    if (popover_->isVisible() && !popover_->isActive()) {
        lastFocusLossHide_ = dependencies_.clock->continuousNow();
        popover_->hide();
    }
}

void StatusItemController::screenParamsChanged() {
    for (QScreen* screen : QGuiApplication::screens()) {
        connect(screen, &QScreen::geometryChanged, this, &StatusItemController::screenParamsChanged,
                Qt::UniqueConnection);
        connect(screen, &QScreen::availableGeometryChanged, this, &StatusItemController::screenParamsChanged,
                Qt::UniqueConnection);
    }
    // A panel that comes, goes or moves changes the work area.
    if (popover_->isVisible()) {
        placePopover();
    }
    if (onScreenChange) {
        onScreenChange();
    }
}

} // namespace tb
