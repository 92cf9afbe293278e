import QtQuick

// A click on a list row, or on a text of it, with the keys held at the press.
TapHandler {
    signal chosen(int modifiers)
    property int pressModifiers: 0
    onPressedChanged: if (pressed) pressModifiers = point.modifiers
    onTapped: chosen(pressModifiers)
}
