import QtQuick
import QtQuick.Controls
import Tallybrook 1.0
import "."

// The push button of every window: bordered, or filled with the accent
// colour when prominent (or highlighted), with an optional symbol before its
// label and room on both sides of it in either language. A disabled one
// fades, so that it never looks like an enabled one. The label takes the
// palette's button text, so that a caller may tint it.
Button {
    id: button
    property bool prominent: false
    // The symbol's image source (one of Theme.symbol's); else the icon's.
    property string symbolSource: ""
    readonly property bool filled: prominent || highlighted
    implicitHeight: 28
    leftPadding: display === AbstractButton.IconOnly ? 8 : 14
    rightPadding: display === AbstractButton.IconOnly ? 8 : 14
    font.pixelSize: Theme.calloutSize

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Image {
                readonly property string chosen: button.symbolSource !== "" ? button.symbolSource : button.icon.source.toString()
                visible: chosen !== ""
                source: chosen
                sourceSize: Qt.size(14, 14)
                anchors.verticalCenter: parent.verticalCenter
                opacity: button.enabled ? 1 : 0.35
            }
            Text {
                visible: button.display !== AbstractButton.IconOnly && text !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                color: button.filled && button.enabled ? "white" : button.palette.buttonText
                font: button.font
            }
        }
    }
    background: Rectangle {
        radius: 6
        color: button.filled && button.enabled ? (button.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent)
                                               : Theme.alpha(Theme.primary, !button.enabled ? 0.03 : button.down ? 0.16 : 0.08)
        border.width: button.filled && button.enabled ? 0 : 0.6
        border.color: Theme.alpha(Theme.primary, button.enabled ? 0.18 : 0.08)
    }
    FocusRing {}
    // Return and Enter press it too, as Space does, before any Return
    // shortcut of its window (a dialog's default button applies only while
    // no button has the focus).
    Keys.onShortcutOverride: function (event) { event.accepted = KeyboardRules.pressesButton(event.key) }
    Keys.onPressed: function (event) {
        if (KeyboardRules.pressesButton(event.key)) {
            button.clicked()
            event.accepted = true
        }
    }
}
