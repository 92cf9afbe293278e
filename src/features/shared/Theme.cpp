/*
 * Decides whether the app is dark, derives every colour from that choice, and keeps Qt Quick
 * palettes and SVG symbols in step with it. The shared instance filters all application events: a
 * palette change reruns update, and each Qt Quick window that is shown gets the control palette
 * written into its palette object. It also subscribes to the desktop portal's SettingChanged
 * signal and reads the colour scheme and animation setting asynchronously, sending both through
 * handlePortalSettingChanged. update combines the portal scheme with the palette's window
 * lightness into dark_, rewrites every remembered palette target, and signals only when the
 * appearance flips. Symbols travel as image URLs built by symbol and drawn by an image provider
 * that create adds to the QML engine.
 */
#include "features/shared/Theme.h"

#include <algorithm>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QUrl>

namespace tb {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettings = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";
constexpr const char* interfaceNamespace = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";

QColor gray(int white, double opacity) {
    QColor color(white, white, white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// The portal wraps the value in one or two variants depending on the call.
QVariant unwrapped(QVariant value) {
    // Each pass removes one QDBusVariant layer. The userType test stops the loop at a value that
    // merely converts to QDBusVariant, so only real wrappers are removed.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

std::optional<bool> boolFromVariant(const QVariant& wrapped) {
    const QVariant value = unwrapped(wrapped);
    // Any non-boolean answer, such as a string, gives nullopt, which leaves reduceMotion false.
    if (value.userType() != QMetaType::Bool) {
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<Theme::PortalScheme> schemeFromVariant(const QVariant& wrapped) {
    const QVariant value = unwrapped(wrapped);
    bool ok = false;
    const uint raw = value.toUInt(&ok);
    // A non-number, or a number above preferLight (2), gives nullopt, which update treats like
    // noPreference: the palette decides.
    if (!ok || raw > 2) {
        return std::nullopt;
    }
    return static_cast<Theme::PortalScheme>(raw);
}

constexpr const char* symbolProviderName = "tbsymbol";

// The palette roles a Qt Quick palette names as properties.
struct PaletteRole {
    QPalette::ColorRole role;
    const char* name;
};
// writePalette sets these by name with setProperty, so each name must match a property of the Qt
// Quick palette object; otherwise that role never reaches the controls.
constexpr PaletteRole paletteRoles[] = {
    {QPalette::Window, "window"},
    {QPalette::WindowText, "windowText"},
    {QPalette::Base, "base"},
    {QPalette::AlternateBase, "alternateBase"},
    {QPalette::Text, "text"},
    {QPalette::Button, "button"},
    {QPalette::ButtonText, "buttonText"},
    {QPalette::BrightText, "brightText"},
    {QPalette::PlaceholderText, "placeholderText"},
    {QPalette::Highlight, "highlight"},
    {QPalette::HighlightedText, "highlightedText"},
    {QPalette::Link, "link"},
    {QPalette::ToolTipBase, "toolTipBase"},
    {QPalette::ToolTipText, "toolTipText"},
    {QPalette::Light, "light"},
    {QPalette::Midlight, "midlight"},
    {QPalette::Mid, "mid"},
    {QPalette::Dark, "dark"},
    {QPalette::Shadow, "shadow"},
};

// "image://tbsymbol/<name>/<#aarrggbb>": our SVG symbols in any colour, so
// that they follow the appearance like text does.
class SymbolImageProvider final : public QQuickImageProvider {
public:
    SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    // The id is split at its last slash. For example, "arrow/%23ff112233" gives the name "arrow"
    // and the colour "#ff112233". With no slash, left(-1) keeps the whole id as the name and the
    // colour is opaque black.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override {
        const qsizetype slash = id.lastIndexOf('/');
        const QString name = id.left(slash);
        const QColor color(slash < 0 ? QStringLiteral("#000000")
                                     : QUrl::fromPercentEncoding(id.mid(slash + 1).toUtf8()));
        // 16×16 is used when the view sets no sourceSize.
        const QSize wanted =
            requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(16, 16);
        QImage image = Theme::renderSymbol(name, color, wanted);
        if (size) {
            *size = image.size();
        }
        return image;
    }
};

} // namespace

QImage Theme::renderSymbol(const QString& name, const QColor& color, QSize size) {
    QFile file(":/Tallybrook/shared/icons/" + name + ".svg");
    // A name containing ".." returns a null image before the file is opened. An unknown name fails
    // to open and also returns a null image.
    if (name.contains("..") || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray svg = file.readAll();
    // #rrggbb holds no alpha. A translucent colour therefore becomes an opacity attribute on the
    // svg tag, for example alpha 0.5 gives <svg opacity="0.5" .
    svg.replace("currentColor", color.name(QColor::HexRgb).toUtf8());
    if (color.alphaF() < 1) {
        svg.replace("<svg ", "<svg opacity=\"" + QByteArray::number(color.alphaF()) + "\" ");
    }
    QSvgRenderer renderer(svg);
    // Starts fully transparent, so only what the SVG paints shows. The renderer stretches the
    // drawing to the requested size.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own scope, so it finishes on the image before the image is
        // copied.
        QPainter painter(&image);
        renderer.render(&painter);
    }
    // A fresh copy holds no paint engine: the one drawn on goes with it here.
    return image.copy();
}

QString Theme::symbol(const QString& name, const QColor& color) {
    // The colour is percent-encoded because a raw "#" would begin a URL fragment. HexArgb keeps
    // the alpha, which the provider decodes back into a QColor.
    return QStringLiteral("image://%1/%2/%3")
        .arg(symbolProviderName, name,
             QString::fromUtf8(QUrl::toPercentEncoding(color.name(QColor::HexArgb))));
}

Theme& Theme::shared() {
    // The lambda runs once. Only this instance sets themesWindows_, so a separately constructed
    // Theme never touches windows. The application is its parent and owns it.
    static Theme* theme = [] {
        auto* made = new Theme(QGuiApplication::instance());
        made->themesWindows_ = true;
        // Windows already up before the first view asked for the theme.
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible() && qobject_cast<QQuickWindow*>(window)) {
                made->applyPalette(window);
            }
        }
        // The portal answers arrive later. Until then dark_ reflects the palette alone.
        made->listenToPortal();
        return made;
    }();
    return *theme;
}

QObject* Theme::create(QQmlEngine* engine, QJSEngine*) {
    // The provider is added only when the engine lacks one under that name, so a second create on
    // the same engine keeps the first.
    if (engine && !engine->imageProvider(symbolProviderName)) {
        engine->addImageProvider(symbolProviderName, new SymbolImageProvider);
    }
    Theme& theme = shared();
    // CppOwnership stops the QML engine from deleting the shared theme when it drops the
    // singleton.
    QQmlEngine::setObjectOwnership(&theme, QQmlEngine::CppOwnership);
    return &theme;
}

void Theme::registerQmlType() {
    qmlRegisterSingletonType<Theme>("Tallybrook", 1, 0, "Theme", &Theme::create);
}

Theme::Theme(QObject* parent) : QObject(parent) {
    if (QCoreApplication::instance()) {
        // A filter on the application sees the events of every object. This is how palette changes
        // and window Show events reach eventFilter.
        QCoreApplication::instance()->installEventFilter(this);
    }
    dark_ = paletteIsDark();
}

bool Theme::dark() const {
    return dark_;
}

void Theme::setPortalScheme(std::optional<PortalScheme> scheme) {
    portalScheme_ = scheme;
    // update runs even when the scheme is unchanged, so every palette target is rewritten on each
    // portal reading.
    update();
}

void Theme::setAnimationsEnabled(std::optional<bool> enabled) {
    const bool before = reduceMotion();
    animationsEnabled_ = enabled;
    // The signal fires only when reduceMotion flips. nullopt and true both read as false, so
    // nullopt→true sends nothing, while true→false sends the signal.
    if (before != reduceMotion()) {
        emit reduceMotionChanged();
    }
}

QPalette Theme::controlPalette() const {
    QPalette palette;
    // The role-only setColor fills every colour group. The Disabled group is overridden
    // afterwards.
    const auto set = [&palette](QPalette::ColorRole role, const QColor& color) {
        palette.setColor(role, color);
    };
    set(QPalette::Window, windowBackground());
    set(QPalette::WindowText, primary());
    set(QPalette::Base, materialBase());
    set(QPalette::AlternateBase, windowBackground());
    set(QPalette::Text, primary());
    set(QPalette::Button, materialBase());
    set(QPalette::ButtonText, primary());
    set(QPalette::BrightText, dark_ ? QColor(0x1e, 0x1e, 0x1e) : QColor(255, 255, 255));
    set(QPalette::PlaceholderText, tertiary());
    set(QPalette::Highlight, accent());
    set(QPalette::HighlightedText, QColor(255, 255, 255));
    set(QPalette::Link, accent());
    set(QPalette::ToolTipBase, materialBase());
    set(QPalette::ToolTipText, primary());
    // The bevel shades: edges of boxes and menus, tracks and handles of
    // switches, pressed and hovered fills. Off switches and check boxes keep
    // a visible edge on both backgrounds.
    set(QPalette::Light, dark_ ? QColor(0x48, 0x48, 0x4a) : QColor(0xff, 0xff, 0xff));
    set(QPalette::Midlight, dark_ ? QColor(0x6e, 0x6e, 0x73) : QColor(0xd1, 0xd1, 0xd6));
    set(QPalette::Mid, dark_ ? QColor(0x98, 0x98, 0x9d) : QColor(0x8e, 0x8e, 0x93));
    // "Dark" fills what is on or chosen (checked buttons, the track of an on
    // switch) under the bright text, and edges menus and tooltips.
    set(QPalette::Dark, dark_ ? QColor(0xae, 0xae, 0xb2) : QColor(0x63, 0x63, 0x66));
    set(QPalette::Shadow, QColor(0, 0, 0));
    // Disabled controls: texts fade to the tertiary colour and fills flatten,
    // so that a disabled control never looks like an enabled one.
    for (const auto role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText}) {
        palette.setColor(QPalette::Disabled, role, disabledText());
    }
    // Disabled fills are a faint wash of the foreground, so they never match an enabled button's
    // base.
    palette.setColor(QPalette::Disabled, QPalette::Button, alpha(foreground(), dark_ ? 0.06 : 0.04));
    palette.setColor(QPalette::Disabled, QPalette::Dark, alpha(foreground(), 0.12));
    return palette;
}

void Theme::writePalette(QObject* target) const {
    // A target with no palette object, or with a palette that is not a QObject, is skipped.
    QObject* palette = target->property("palette").value<QObject*>();
    if (!palette) {
        return;
    }
    const QPalette colors = controlPalette();
    // The palette's own roles set every group; the disabled group follows.
    for (const auto& role : paletteRoles) {
        palette->setProperty(role.name, colors.color(QPalette::Active, role.role));
    }
    // Written after the main roles so the disabled group ends with its own colours instead of the
    // active ones.
    if (QObject* disabled = palette->property("disabled").value<QObject*>()) {
        for (const auto& role : paletteRoles) {
            disabled->setProperty(role.name, colors.color(QPalette::Disabled, role.role));
        }
    }
}

void Theme::applyPalette(QObject* target) {
    if (!target) {
        return;
    }
    // A QPointer becomes null once its object is destroyed, so dead targets are pruned before the
    // duplicate check. A target is stored once, however often it asks.
    std::erase_if(paletteTargets_, [](const QPointer<QObject>& known) { return known.isNull(); });
    if (std::find(paletteTargets_.begin(), paletteTargets_.end(), target) == paletteTargets_.end()) {
        paletteTargets_.emplace_back(target);
    }
    writePalette(target);
}

bool Theme::paletteIsDark() const {
    // Without a QGuiApplication there is no palette to read, so the theme counts as light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return false;
    }
    // Lightness is on a 0–255 scale. For example, a window colour of #1e1e1e has lightness 30 and
    // counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void Theme::update() {
    bool dark = paletteIsDark();
    // nullopt and noPreference both fall through to the palette's answer.
    if (portalScheme_ == PortalScheme::preferDark) {
        dark = true;
    } else if (portalScheme_ == PortalScheme::preferLight) {
        dark = false;
    }
    const bool changed = dark != dark_;
    dark_ = dark;
    // The palette's base colour may change without the appearance.
    std::erase_if(paletteTargets_, [](const QPointer<QObject>& known) { return known.isNull(); });
    for (const auto& target : paletteTargets_) {
        writePalette(target);
    }
    if (changed) {
        emit appearanceChanged();
    }
}

bool Theme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        update();
    } else if (themesWindows_ && event->type() == QEvent::Show && watched->isWindowType()) {
        if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
            applyPalette(window);
        }
    }
    // The base filter returns false, so no event is ever swallowed.
    return QObject::eventFilter(watched, event);
}

void Theme::listenToPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, the appearance follows the palette only and reduceMotion stays false.
    if (!bus.isConnected()) {
        return;
    }
    // Subscribing before reading lets a change made while the reads are pending still arrive as a
    // signal.
    bus.connect(portalService, portalPath, portalSettings, "SettingChanged", this,
                SLOT(handlePortalSettingChanged(QString, QString, QDBusVariant)));
    readPortal(appearanceNamespace, colorSchemeKey);
    readPortal(interfaceNamespace, animationsKey);
}

void Theme::readPortal(const char* nameSpace, const char* key) {
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, "Read");
    read << QString(nameSpace) << QString(key);
    // The 2000 ms timeout bounds the wait. The watcher is parented to the theme and deleted after
    // it fires.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, nameSpace = QString(nameSpace), key = QString(key)](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                QDBusPendingReply<QVariant> reply = *call;
                if (!reply.isError()) {
                    // A failed read, including a timeout or an unknown key, leaves the current
                    // state unchanged. A successful one is wrapped to look like a SettingChanged
                    // value, so one handler serves both paths.
                    handlePortalSettingChanged(nameSpace, key, QDBusVariant(reply.value()));
                }
            });
}

void Theme::handlePortalSettingChanged(const QString& nameSpace, const QString& key,
                                       const QDBusVariant& value) {
    // The signal carries every portal setting, so all other namespace and key pairs are ignored.
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) {
        setPortalScheme(schemeFromVariant(value.variant()));
    } else if (nameSpace == interfaceNamespace && key == animationsKey) {
        setAnimationsEnabled(boolFromVariant(value.variant()));
    }
}

QColor Theme::toColor(const ThemeRgba& rgba) {
    return QColor::fromRgbF(static_cast<float>(rgba.red), static_cast<float>(rgba.green),
                            static_cast<float>(rgba.blue), static_cast<float>(rgba.alpha));
}

// The label and tone colours keep every text at 4.5:1 or more on the
// window, card and material backgrounds of their appearance; disabled
// controls use a fainter colour of their own.
QColor Theme::primary() const {
    return dark_ ? gray(255, 0.85) : gray(0, 0.85);
}
QColor Theme::secondary() const {
    return dark_ ? gray(255, 0.62) : gray(0, 0.64);
}
QColor Theme::tertiary() const {
    return dark_ ? gray(255, 0.52) : gray(0, 0.58);
}
QColor Theme::disabledText() const {
    // 0.3 opacity is below every label style, in either appearance.
    return gray(dark_ ? 255 : 0, 0.3);
}
QColor Theme::foreground() const {
    return dark_ ? QColor(255, 255, 255) : QColor(0, 0, 0);
}
QColor Theme::windowBackground() const {
    return dark_ ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xec, 0xec, 0xec);
}
QColor Theme::materialBase() const {
    // The palette's base colour when the palette agrees with the appearance;
    // a portal that prefers the other appearance overrides it.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && paletteIsDark() == dark_) {
        return QGuiApplication::palette().color(QPalette::Base);
    }
    return dark_ ? QColor(0x2b, 0x2b, 0x2b) : QColor(0xff, 0xff, 0xff);
}
QColor Theme::accent() const {
    // Dark enough under white text in both appearances.
    return dark_ ? QColor(0x0a, 0x6f, 0xe0) : blue();
}
QColor Theme::green() const {
    return dark_ ? QColor(48, 209, 88) : QColor(0x15, 0x63, 0x2a);
}
QColor Theme::orange() const {
    return dark_ ? QColor(255, 159, 10) : QColor(0x92, 0x47, 0x00);
}
QColor Theme::red() const {
    return dark_ ? QColor(0xff, 0x7b, 0x73) : QColor(0xc0, 0x00, 0x0f);
}
QColor Theme::blue() const {
    return dark_ ? QColor(0x5e, 0xae, 0xff) : QColor(0x00, 0x64, 0xd2);
}

QColor Theme::segmentSelected() const {
    return dark_ ? QColor(0x5a, 0x5a, 0x5e) : QColor(255, 255, 255);
}

QColor Theme::providerColor(const QString& provider) const {
    return toColor(DashboardTheme::providerColor(provider.toStdString()));
}

QColor Theme::modelColor(const QString& modelId) const {
    // DashboardTheme::modelColor receives the current otherGrey as RGBA fractions.
    const QColor grey = otherGrey();
    return toColor(DashboardTheme::modelColor(modelId.toStdString(),
                                              {grey.redF(), grey.greenF(), grey.blueF(), grey.alphaF()}));
}

QColor Theme::alpha(const QColor& color, double opacity) {
    QColor result = color;
    // The opacity multiplies any alpha already present. For example, primary at 0.85 times 0.1
    // gives 0.085 for panelBorder.
    result.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return result;
}

} // namespace tb
