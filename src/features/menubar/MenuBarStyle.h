#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tb {

// The popover's and the help window's view of the shared theme: system
// colours and text styles by role name, so that the view models can name a
// role ("secondary", "green", "caption2") and QML never holds a literal
// colour or size.
class MenuBarStyle : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor track READ track NOTIFY changed)
    // The colour of each role name by name, for QML: `roles[name]` follows
    // the appearance where a call of color() would be evaluated only once.
    Q_PROPERTY(QVariantMap roles READ roles NOTIFY changed)

public:
    explicit MenuBarStyle(QObject* parent = nullptr);

    bool dark() const;
    QColor background() const;
    QColor separator() const;
    QColor primary() const { return color("primary"); }
    QColor secondary() const { return color("secondary"); }
    QColor tertiary() const { return color("tertiary"); }
    QColor track() const;
    QVariantMap roles() const;

    // A role name: primary, secondary, tertiary, blue, orange, red, green,
    // accent; anything else gives the primary colour.
    Q_INVOKABLE QColor color(const QString& role) const;
    // Pixel size of a text style: title2, title3, headline, subheadline, body,
    // callout, caption, caption2.
    Q_INVOKABLE int size(const QString& textStyle) const;
    // The image source of one of the shared symbols in a colour.
    Q_INVOKABLE QString icon(const QString& symbol, const QColor& color) const;

signals:
    void changed();
};

} // namespace tb
