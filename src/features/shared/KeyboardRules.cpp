/*
 * Pure functions that map a key code plus the current index, expansion state or scroll offset to
 * where focus, selection or the view should go. Callers read -1, NoAction or an unchanged offset
 * as "not handled here" and leave the key to others. None of them keeps state, so QML calls them
 * through a singleton that `registerQmlType` exposes and `create` builds.
 */
#include "features/shared/KeyboardRules.h"

#include <algorithm>
#include <QQmlEngine>

namespace tb {

int KeyboardRules::segmentForKey(int key, int current, int count) {
    if (count <= 0) {
        return -1;
    }
    // A current index outside the range, such as -1 for no selection, is pulled in first: with 4
    // segments and current -1, Right gives min(3, 0 + 1) = 1.
    const int from = std::clamp(current, 0, count - 1);
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // Stops at the first segment rather than wrapping round.
        return std::max(0, from - 1);
    case Qt::Key_Right:
    case Qt::Key_Down:
        return std::min(count - 1, from + 1);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return count - 1;
    default:
        return -1;
    }
}

bool KeyboardRules::movesInList(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
           key == Qt::Key_Home || key == Qt::Key_End;
}

int KeyboardRules::rowForKey(int key, int current, int count, int pageRows) {
    if (count <= 0 || !movesInList(key)) {
        return -1;
    }
    // A page size of zero or less still moves one row.
    const int page = std::max(1, pageRows);
    int target = 0;
    switch (key) {
    case Qt::Key_Up:
        target = current - 1;
        break;
    case Qt::Key_Down:
        target = current + 1;
        break;
    case Qt::Key_PageUp:
        target = current - page;
        break;
    case Qt::Key_PageDown:
        target = current + page;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    default:
        // Only End reaches this case, because `movesInList` has already turned away every other
        // key.
        target = count - 1;
        break;
    }
    // With no current row, every move but End lands on the first row. For example, Page Down with
    // a page of 10 from -1 gives 0, not 9.
    if (current < 0 && key != Qt::Key_End) {
        target = 0;
    }
    // Moves stop at either end: with 5 rows, Page Down from 3 with a page of 10 gives 13, which is
    // clamped to 4.
    return std::clamp(target, 0, count - 1);
}

int KeyboardRules::tabForShortcut(int key, int modifiers, int current, int count) {
    // The keypad flag is dropped so that Ctrl with keypad digits still counts. Any other added
    // modifier, such as Shift, makes `mods` differ from Ctrl alone, and the method answers -1.
    const auto mods = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier;
    if (count <= 0 || mods != Qt::ControlModifier) {
        return -1;
    }
    const int from = std::clamp(current, 0, count - 1);
    int next = -1;
    if (key == Qt::Key_PageDown) {
        // This wraps forward: with 3 tabs, Ctrl+Page Down from tab 2 gives 0.
        next = (from + 1) % count;
    } else if (key == Qt::Key_PageUp) {
        // Adding `count` keeps the operand from going negative: from 0 with 3 tabs, (0 + 2) % 3 =
        // 2.
        next = (from + count - 1) % count;
    } else if (key >= Qt::Key_1 && key <= Qt::Key_9 && key - Qt::Key_1 < count) {
        next = key - Qt::Key_1;
    }
    // Choosing the tab already shown reports -1, as does any move among a single tab.
    return next == from ? -1 : next;
}

int KeyboardRules::disclosureForKey(int key, bool expandable, bool expanded) {
    const bool acts = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    if (!expandable) {
        return acts ? Activate : NoAction;
    }
    if (acts) {
        return Toggle;
    }
    if (key == Qt::Key_Right) {
        return expanded ? NoAction : Expand;
    }
    if (key == Qt::Key_Left) {
        return expanded ? Collapse : NoAction;
    }
    return NoAction;
}

double KeyboardRules::scrollForKey(int key, double contentY, double viewHeight, double contentHeight,
                                   double lineStep) {
    // This is the furthest offset. It is 0 when the content is shorter than the view.
    const double highest = std::max(0.0, contentHeight - viewHeight);
    // The page is never less than one line: a view of 100 with a line of 40 pages by 60, and a
    // view of 50 pages by 40.
    const double page = std::max(lineStep, viewHeight - lineStep);
    double next = contentY;
    switch (key) {
    case Qt::Key_Up:
        next = contentY - lineStep;
        break;
    case Qt::Key_Down:
        next = contentY + lineStep;
        break;
    case Qt::Key_PageUp:
        next = contentY - page;
        break;
    case Qt::Key_PageDown:
        next = contentY + page;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = highest;
        break;
    default:
        // Any other key returns the offset unclamped and unchanged.
        return contentY;
    }
    return std::clamp(next, 0.0, highest);
}

double KeyboardRules::revealOffset(double contentY, double viewHeight, double contentHeight, double itemTop,
                                   double itemHeight, double margin) {
    const double lowest = 0;
    const double highest = std::max(lowest, contentHeight - viewHeight);
    double next = contentY;
    // The bottom edge is checked first so that the top check below can override it. Example: with
    // the view at 0 and 100 tall, an item at 150, 30 tall, with a margin of 8, needs 188 − 100 =
    // 88.
    if (itemTop + itemHeight + margin > contentY + viewHeight) {
        next = itemTop + itemHeight + margin - viewHeight;
    }
    // An item taller than the view shows from its top.
    if (itemTop - margin < next) {
        next = itemTop - margin;
    }
    // An item near either end cannot push the view past the content.
    return std::clamp(next, lowest, highest);
}

QObject* KeyboardRules::create(QQmlEngine*, QJSEngine*) {
    // Every method is static, so this instance only gives QML a handle to call them.
    return new KeyboardRules;
}

void KeyboardRules::registerQmlType() {
    qmlRegisterSingletonType<KeyboardRules>("Tallybrook", 1, 0, "KeyboardRules", &KeyboardRules::create);
}

} // namespace tb
