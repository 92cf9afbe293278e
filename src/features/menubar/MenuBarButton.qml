import QtQuick
import QtQuick.Controls
import Tallybrook 1.0
import "../shared"

// The popover's push button: default style, an optional symbol before the
// label, a larger control size for the main actions. (The symbol is drawn
// here, not as the button's icon: Qt 6.4's IconImage leaks its image.)
Button {
    id: button
    property bool large: false
    property string iconName: ""
    implicitHeight: large ? 32 : 26
    font.pixelSize: MenuBarStyle.size("body")
    // Room on both sides of the label, in either language.
    leftPadding: 14
    rightPadding: 14
    readonly property color labelColor: button.highlighted ? "white" : MenuBarStyle.primary
    palette.buttonText: MenuBarStyle.primary
    palette.button: MenuBarStyle.dark ? "#4a4a4d" : "#ffffff"

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            MenuBarIcon {
                visible: button.iconName !== ""
                anchors.verticalCenter: parent.verticalCenter
                symbol: button.iconName
                size: 14
                color: button.labelColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                font: button.font
                color: button.labelColor
                opacity: button.enabled ? 1 : 0.4
            }
        }
    }
    // The default action (highlighted) is filled with the accent colour.
    background: Rectangle {
        implicitWidth: 100
        implicitHeight: button.implicitHeight
        color: button.highlighted ? (button.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent)
                                  : (button.down ? Qt.darker(button.palette.button, 1.1) : button.palette.button)
    }
    FocusRing { targetRadius: 0 }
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
