#pragma once

#include <QColor>
#include <QObject>
#include <QString>

namespace tb {

// The system colours and text styles of the menu-bar views, for light and
// dark panels: one table, so that views name a role ("secondary", "green",
// "caption2") and never a literal colour or size. Dark follows the
// application palette's window colour.
class MenuBarStyle : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor track READ track NOTIFY changed)

public:
    explicit MenuBarStyle(QObject* parent = nullptr);

    bool dark() const { return dark_; }
    QColor background() const;
    QColor separator() const;
    QColor primary() const { return color("primary"); }
    QColor secondary() const { return color("secondary"); }
    QColor tertiary() const { return color("tertiary"); }
    QColor track() const;

    // A role name: primary, secondary, tertiary, blue, orange, red, green,
    // accent; anything else gives the primary colour.
    Q_INVOKABLE QColor color(const QString& role) const;
    // Pixel size of a text style: title2, title3, headline, subheadline, body,
    // callout, caption, caption2.
    Q_INVOKABLE int size(const QString& textStyle) const;

    // The image source of a symbol in a colour (see MenuBarIconProvider).
    Q_INVOKABLE QString icon(const QString& symbol, const QColor& color) const;

    // Whether the palette's window colour reads as dark.
    static bool paletteIsDark();

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool dark_;
};

} // namespace tb
