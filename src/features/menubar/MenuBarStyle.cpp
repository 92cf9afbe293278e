/*
 * Answers the popover's colour, size and icon lookups by forwarding each one to the shared Theme,
 * mapping role and text-style names through chains of string comparisons. Nothing is cached: every
 * getter reads the theme at call time. The constructor relays the theme's appearanceChanged as
 * this object's changed signal, which is the NOTIFY of every property, so QML bindings re-read all
 * of them when the appearance switches.
 */
#include "features/menubar/MenuBarStyle.h"

#include "features/shared/Theme.h"

namespace tb {

MenuBarStyle::MenuBarStyle(QObject* parent) : QObject(parent) {
    connect(&Theme::shared(), &Theme::appearanceChanged, this, &MenuBarStyle::changed);
}

bool MenuBarStyle::dark() const {
    return Theme::shared().dark();
}

QColor MenuBarStyle::background() const {
    return Theme::shared().windowBackground();
}

QColor MenuBarStyle::separator() const {
    // Separator and track are the theme foreground at 14% and 10% opacity, so they follow the
    // light or dark appearance along with the text.
    return Theme::alpha(Theme::shared().foreground(), 0.14);
}

QColor MenuBarStyle::track() const {
    return Theme::alpha(Theme::shared().foreground(), 0.1);
}

// An unknown or misspelt role, including an empty string, falls through to the primary colour, so
// a typo in a view model shows as primary rather than failing.
QColor MenuBarStyle::color(const QString& role) const {
    const Theme& theme = Theme::shared();
    if (role == "secondary") {
        return theme.secondary();
    }
    if (role == "tertiary") {
        return theme.tertiary();
    }
    if (role == "blue") {
        return theme.blue();
    }
    if (role == "accent") {
        return theme.accent();
    }
    if (role == "orange") {
        return theme.orange();
    }
    if (role == "red") {
        return theme.red();
    }
    if (role == "green") {
        return theme.green();
    }
    return theme.primary();
}

// Built afresh on each read from the same eight names color() knows, so a QML binding on
// roles[name] re-evaluates whenever changed fires.
QVariantMap MenuBarStyle::roles() const {
    QVariantMap roles;
    for (const char* role :
         {"primary", "secondary", "tertiary", "blue", "accent", "orange", "red", "green"}) {
        roles.insert(role, color(role));
    }
    return roles;
}

int MenuBarStyle::size(const QString& textStyle) const {
    const Theme& theme = Theme::shared();
    // title2 is a fixed 20 px rather than a theme size, so unlike the other styles it does not
    // follow the theme.
    if (textStyle == "title2") {
        return 20;
    }
    if (textStyle == "title3") {
        return theme.title3Size();
    }
    if (textStyle == "headline") {
        return theme.headlineSize();
    }
    if (textStyle == "subheadline") {
        return theme.subheadlineSize();
    }
    if (textStyle == "callout") {
        return theme.calloutSize();
    }
    if (textStyle == "caption") {
        return theme.captionSize();
    }
    if (textStyle == "caption2") {
        return theme.caption2Size();
    }
    // body and any unrecognised style name both get the body size.
    return theme.bodySize();
}

QString MenuBarStyle::icon(const QString& symbol, const QColor& color) const {
    // An empty symbol gives an empty source, so QML shows no image instead of asking Theme for a
    // blank symbol.
    return symbol.isEmpty() ? QString() : Theme::symbol(symbol, color);
}

} // namespace tb
