#pragma once

#include "features/shared/ThemeColors.h"

#include <optional>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QSize>
#include <QString>
#include <vector>

class QDBusVariant;
class QQmlEngine;
class QJSEngine;

namespace tb {

// The one theme every view reads (QML singleton "Theme" of the module
// Tallybrook): the tool and model colours, the card style, the system colours
// and the named text styles. The appearance is dark when the desktop portal's
// color-scheme prefers dark, light when it prefers light, and otherwise
// follows the application palette's window colour; changes of either are
// followed live. The shared theme also gives every Qt Quick window it sees
// shown a palette of these colours, so that the controls, popups and
// tooltips of every view draw in the appearance rather than in the style's
// fixed light colours. Reduced motion comes from the same portal
// (enable-animations).
class Theme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

    Q_PROPERTY(QColor codex READ codex CONSTANT)
    Q_PROPERTY(QColor claude READ claude CONSTANT)
    Q_PROPERTY(QColor accentBlue READ accentBlue CONSTANT)
    Q_PROPERTY(QColor otherGrey READ otherGrey NOTIFY appearanceChanged)

    // Label colours (primary, secondary, tertiary style) and the plain
    // foreground that "the primary colour at opacity x" is made of.
    Q_PROPERTY(QColor primary READ primary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY appearanceChanged)
    // The text of a disabled control: plainly fainter than any label style.
    Q_PROPERTY(QColor disabledText READ disabledText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY appearanceChanged)
    // The base of translucent materials (drawn at the opacity the view states).
    Q_PROPERTY(QColor materialBase READ materialBase NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor green READ green NOTIFY appearanceChanged)
    Q_PROPERTY(QColor orange READ orange NOTIFY appearanceChanged)
    Q_PROPERTY(QColor red READ red NOTIFY appearanceChanged)
    Q_PROPERTY(QColor blue READ blue NOTIFY appearanceChanged)
    // The keyboard focus indicator of every control: a ring in the accent,
    // light enough in dark to stand 3:1 against the window, the cards and
    // the raised segments it surrounds, drawn `focusRingWidth` wide just
    // outside the control.
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY appearanceChanged)
    Q_PROPERTY(double focusRingWidth READ focusRingWidth CONSTANT)
    // A segmented control: its track, the raised fill and edge of the chosen
    // segment (which also takes a heavier label weight, its second cue).
    Q_PROPERTY(QColor segmentTrack READ segmentTrack NOTIFY appearanceChanged)
    Q_PROPERTY(QColor segmentSelected READ segmentSelected NOTIFY appearanceChanged)
    Q_PROPERTY(QColor segmentSelectedBorder READ segmentSelectedBorder NOTIFY appearanceChanged)
    // A switch: the track when off (on, it takes the accent) and the knob.
    Q_PROPERTY(QColor switchTrackOff READ switchTrackOff NOTIFY appearanceChanged)
    Q_PROPERTY(QColor switchKnob READ switchKnob NOTIFY appearanceChanged)

    // The card style: the material at 0.82 and a 0.6-wide border in the
    // primary colour at 0.1.
    Q_PROPERTY(QColor panelFill READ panelFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor panelBorder READ panelBorder NOTIFY appearanceChanged)
    Q_PROPERTY(double panelBorderWidth READ panelBorderWidth CONSTANT)

    // Named text styles, in pixels.
    Q_PROPERTY(int title3Size READ title3Size CONSTANT)
    Q_PROPERTY(int headlineSize READ headlineSize CONSTANT)
    Q_PROPERTY(int subheadlineSize READ subheadlineSize CONSTANT)
    Q_PROPERTY(int bodySize READ bodySize CONSTANT)
    Q_PROPERTY(int calloutSize READ calloutSize CONSTANT)
    Q_PROPERTY(int captionSize READ captionSize CONSTANT)
    Q_PROPERTY(int caption2Size READ caption2Size CONSTANT)

public:
    // What the portal's org.freedesktop.appearance color-scheme says.
    enum class PortalScheme { noPreference = 0, preferDark = 1, preferLight = 2 };

    // The process-wide theme; made on first use on the GUI thread. It asks the
    // session bus's desktop portal once and listens for its changes.
    static Theme& shared();
    // For QML's singleton registration.
    static QObject* create(QQmlEngine*, QJSEngine*);
    // Registers the singleton "Theme" in the module Tallybrook 1.0.
    static void registerQmlType();

    // A theme that only follows the palette (and what it is told of the portal).
    explicit Theme(QObject* parent = nullptr);

    bool dark() const;
    void setPortalScheme(std::optional<PortalScheme> scheme);
    bool reduceMotion() const { return animationsEnabled_.has_value() && !*animationsEnabled_; }
    // What the portal said of enable-animations; none when it did not answer.
    void setAnimationsEnabled(std::optional<bool> enabled);

    // The controls' palette in the current appearance.
    QPalette controlPalette() const;
    // Gives `target` (a window, an item or a popup with a `palette`) the
    // controls' palette, now and after every change of appearance. Windows
    // get it when first shown; a popup that does not inherit its window's
    // palette (Menu) asks for it itself.
    Q_INVOKABLE void applyPalette(QObject* target);

    static QColor toColor(const ThemeRgba& rgba);

    QColor codex() const { return toColor(DashboardTheme::codex); }
    QColor claude() const { return toColor(DashboardTheme::claude); }
    QColor accentBlue() const { return toColor(DashboardTheme::accentBlue); }
    QColor otherGrey() const { return alpha(secondary(), 0.62); }
    QColor primary() const;
    QColor secondary() const;
    QColor tertiary() const;
    QColor foreground() const;
    QColor disabledText() const;
    QColor windowBackground() const;
    QColor materialBase() const;
    QColor accent() const;
    QColor green() const;
    QColor orange() const;
    QColor red() const;
    QColor blue() const;
    QColor focusRing() const { return blue(); }
    double focusRingWidth() const { return 2; }
    QColor segmentTrack() const { return alpha(foreground(), dark_ ? 0.12 : 0.07); }
    QColor segmentSelected() const;
    QColor switchTrackOff() const { return dark_ ? QColor(0x5a, 0x5a, 0x5e) : QColor(0x8e, 0x8e, 0x93); }
    QColor switchKnob() const { return dark_ ? QColor(0xf2, 0xf2, 0xf2) : QColor(255, 255, 255); }
    QColor segmentSelectedBorder() const { return alpha(foreground(), dark_ ? 0.3 : 0.22); }
    QColor panelFill() const { return alpha(materialBase(), 0.82); }
    QColor panelBorder() const { return alpha(primary(), 0.1); }
    double panelBorderWidth() const { return 0.6; }

    int title3Size() const { return 17; }
    int headlineSize() const { return 14; }
    int subheadlineSize() const { return 12; }
    int bodySize() const { return 14; }
    int calloutSize() const { return 13; }
    int captionSize() const { return 11; }
    int caption2Size() const { return 10; }

    Q_INVOKABLE QColor providerColor(const QString& provider) const;
    Q_INVOKABLE QColor modelColor(const QString& modelId) const;
    // The colour with its opacity multiplied by `opacity`.
    Q_INVOKABLE static QColor alpha(const QColor& color, double opacity);
    // An image source drawing the symbol `name` (our SVG of that name under
    // qrc:/Tallybrook/shared/icons/) in `color`.
    Q_INVOKABLE static QString symbol(const QString& name, const QColor& color);
    // The symbol's SVG drawn in `color`; a null image for an unknown name.
    static QImage renderSymbol(const QString& name, const QColor& color, QSize size);

signals:
    void appearanceChanged();
    void reduceMotionChanged();

private slots:
    void handlePortalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void listenToPortal();
    void readPortal(const char* nameSpace, const char* key);
    void update();
    bool paletteIsDark() const;
    void writePalette(QObject* target) const;

    std::optional<PortalScheme> portalScheme_;
    std::optional<bool> animationsEnabled_;
    bool dark_ = false;
    bool themesWindows_ = false;
    std::vector<QPointer<QObject>> paletteTargets_;
};

} // namespace tb
