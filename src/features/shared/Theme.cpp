#include "features/shared/Theme.h"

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
#include <QSvgRenderer>
#include <QUrl>

namespace tb {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettings = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";

QColor gray(int white, double opacity) {
    QColor color(white, white, white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// The portal wraps the value in one or two variants depending on the call.
std::optional<Theme::PortalScheme> schemeFromVariant(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint raw = value.toUInt(&ok);
    if (!ok || raw > 2) {
        return std::nullopt;
    }
    return static_cast<Theme::PortalScheme>(raw);
}

constexpr const char* symbolProviderName = "tbsymbol";

// "image://tbsymbol/<name>/<#aarrggbb>": our SVG symbols in any colour, so
// that they follow the appearance like text does.
class SymbolImageProvider final : public QQuickImageProvider {
public:
    SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override {
        const qsizetype slash = id.lastIndexOf('/');
        const QString name = id.left(slash);
        const QColor color(slash < 0 ? QStringLiteral("#000000")
                                     : QUrl::fromPercentEncoding(id.mid(slash + 1).toUtf8()));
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
    if (name.contains("..") || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toUtf8());
    if (color.alphaF() < 1) {
        svg.replace("<svg ", "<svg opacity=\"" + QByteArray::number(color.alphaF()) + "\" ");
    }
    QSvgRenderer renderer(svg);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    // A fresh copy holds no paint engine: the one drawn on goes with it here.
    return image.copy();
}

QString Theme::symbol(const QString& name, const QColor& color) {
    return QStringLiteral("image://%1/%2/%3")
        .arg(symbolProviderName, name,
             QString::fromUtf8(QUrl::toPercentEncoding(color.name(QColor::HexArgb))));
}

Theme& Theme::shared() {
    static Theme* theme = [] {
        auto* made = new Theme(QGuiApplication::instance());
        made->listenToPortal();
        return made;
    }();
    return *theme;
}

QObject* Theme::create(QQmlEngine* engine, QJSEngine*) {
    if (engine && !engine->imageProvider(symbolProviderName)) {
        engine->addImageProvider(symbolProviderName, new SymbolImageProvider);
    }
    Theme& theme = shared();
    QQmlEngine::setObjectOwnership(&theme, QQmlEngine::CppOwnership);
    return &theme;
}

void Theme::registerQmlType() {
    qmlRegisterSingletonType<Theme>("Tallybrook", 1, 0, "Theme", &Theme::create);
}

Theme::Theme(QObject* parent) : QObject(parent) {
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    dark_ = paletteIsDark();
}

bool Theme::dark() const {
    return dark_;
}

void Theme::setPortalScheme(std::optional<PortalScheme> scheme) {
    portalScheme_ = scheme;
    update();
}

bool Theme::paletteIsDark() const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return false;
    }
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void Theme::update() {
    bool dark = paletteIsDark();
    if (portalScheme_ == PortalScheme::preferDark) {
        dark = true;
    } else if (portalScheme_ == PortalScheme::preferLight) {
        dark = false;
    }
    if (dark != dark_) {
        dark_ = dark;
        emit appearanceChanged();
    }
}

bool Theme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        update();
    }
    return QObject::eventFilter(watched, event);
}

void Theme::listenToPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    bus.connect(portalService, portalPath, portalSettings, "SettingChanged", this,
                SLOT(handlePortalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, "Read");
    read << QString(appearanceNamespace) << QString(colorSchemeKey);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError()) {
            setPortalScheme(schemeFromVariant(reply.value()));
        }
    });
}

void Theme::handlePortalSettingChanged(const QString& nameSpace, const QString& key,
                                       const QDBusVariant& value) {
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) {
        setPortalScheme(schemeFromVariant(value.variant()));
    }
}

QColor Theme::toColor(const ThemeRgba& rgba) {
    return QColor::fromRgbF(static_cast<float>(rgba.red), static_cast<float>(rgba.green),
                            static_cast<float>(rgba.blue), static_cast<float>(rgba.alpha));
}

QColor Theme::primary() const {
    return dark_ ? gray(255, 0.85) : gray(0, 0.85);
}
QColor Theme::secondary() const {
    return dark_ ? gray(255, 0.55) : gray(0, 0.5);
}
QColor Theme::tertiary() const {
    return dark_ ? gray(255, 0.25) : gray(0, 0.26);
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
    return blue();
}
QColor Theme::green() const {
    return dark_ ? QColor(48, 209, 88) : QColor(52, 199, 89);
}
QColor Theme::orange() const {
    return dark_ ? QColor(255, 159, 10) : QColor(255, 149, 0);
}
QColor Theme::red() const {
    return dark_ ? QColor(255, 69, 58) : QColor(255, 59, 48);
}
QColor Theme::blue() const {
    return dark_ ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

QColor Theme::providerColor(const QString& provider) const {
    return toColor(DashboardTheme::providerColor(provider.toStdString()));
}

QColor Theme::modelColor(const QString& modelId) const {
    const QColor grey = otherGrey();
    return toColor(DashboardTheme::modelColor(modelId.toStdString(),
                                              {grey.redF(), grey.greenF(), grey.blueF(), grey.alphaF()}));
}

QColor Theme::alpha(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return result;
}

} // namespace tb
