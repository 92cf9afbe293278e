#pragma once

#include <QObject>

class QQmlEngine;
class QJSEngine;

namespace tb {

// What a key does inside a group of controls, the same in every window: the
// choice of a segmented control, the window's tab shortcuts and the rows
// that disclose their children. QML singleton "KeyboardRules".
class KeyboardRules : public QObject {
    Q_OBJECT

public:
    // What a disclosure row does with a key.
    enum Disclosure { NoAction = 0, Expand = 1, Collapse = 2, Toggle = 3, Activate = 4 };
    Q_ENUM(Disclosure)

    // The segment a key moves a segmented control of `count` segments to
    // from `current`: Left/Up one back, Right/Down one on (stopping at either
    // end, as a tab bar does), Home the first, End the last; -1 for a key the
    // control leaves to others.
    Q_INVOKABLE static int segmentForKey(int key, int current, int count);

    // The row a key moves the current row of a list of `count` rows to from
    // `current`: Up/Down one, Page Up/Down `pageRows`, Home/End the first and
    // last, stopping at either end; from no row (-1) every move but End
    // starts at the first. -1 for a key the list leaves to others and for an
    // empty list (`movesInList` tells them apart).
    Q_INVOKABLE static int rowForKey(int key, int current, int count, int pageRows);
    Q_INVOKABLE static bool movesInList(int key);

    // The tab a window's tab shortcut selects among `count` tabs from
    // `current`: Ctrl+Page Down the next and Ctrl+Page Up the previous, both
    // wrapping round; Ctrl+1 … Ctrl+9 that tab when there is one. -1 for any
    // other key or when nothing changes.
    Q_INVOKABLE static int tabForShortcut(int key, int modifiers, int current, int count);

    // What a row that shows or hides its children does with a key:
    // Enter/Return/Space toggle it, Right expands a collapsed one and Left
    // collapses an expanded one. A row without children (`expandable`
    // false) is activated by Enter/Return/Space and ignores the arrows.
    Q_INVOKABLE static int disclosureForKey(int key, bool expandable, bool expanded);

    // Whether the key dismisses a transient surface (popover, dialog, sheet).
    Q_INVOKABLE static bool dismisses(int key) { return key == Qt::Key_Escape; }
    // Whether the key presses the focused push button as Space does (which
    // the button handles itself): Return and keypad Enter. The focused button
    // takes them before its window's Return shortcut for the default button.
    Q_INVOKABLE static bool pressesButton(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }
    // Whether the key activates a dialog's default button (while no button
    // has the focus).
    Q_INVOKABLE static bool acceptsDefault(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

    // Where a scrolled view moves (its new content offset) so that an item
    // that took the keyboard focus, at `itemTop` with `itemHeight` in its
    // content, shows whole with `margin` around it: the least move that does
    // it, within the content; `contentY` when it already shows.
    Q_INVOKABLE static double revealOffset(double contentY, double viewHeight, double contentHeight,
                                           double itemTop, double itemHeight, double margin);

    // Where a scrolled page without rows of its own (the dashboard) moves on
    // a key: Up/Down a line of `lineStep`, Page Up/Down a view's height less
    // a line, Home/End its top and bottom, within the content. `contentY`
    // for any other key, which `movesInList` tells apart.
    Q_INVOKABLE static double scrollForKey(int key, double contentY, double viewHeight, double contentHeight,
                                           double lineStep);

    static QObject* create(QQmlEngine*, QJSEngine*);
    static void registerQmlType();
};

} // namespace tb
