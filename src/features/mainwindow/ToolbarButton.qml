import QtQuick
import QtQuick.Controls.Basic
import Tallybrook
import "../shared"

// A toolbar button: a symbol and a label on a flat, hover-lit background.
AbstractButton {
    id: button
    property string symbol: ""
    property bool showsLabel: true
    implicitHeight: 28
    // Sized to what it shows, also a content of the caller's own (a label
    // with a chevron).
    implicitWidth: contentItem.implicitWidth + 16
    hoverEnabled: true
    // Tab reaches it and marks it with the theme's ring; a click does not.
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    background: Rectangle {
        radius: 6
        color: button.pressed ? Theme.alpha(Theme.foreground, 0.14)
                              : button.hovered ? Theme.alpha(Theme.foreground, 0.07) : "transparent"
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
    contentItem: Item {
        implicitWidth: row.implicitWidth
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5
            Image {
                visible: button.symbol !== ""
                source: button.symbol === "" ? "" : Theme.symbol(button.symbol, Theme.primary)
                cache: false
                sourceSize.width: 15
                sourceSize.height: 15
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: button.showsLabel
                text: button.text
                textFormat: Text.PlainText
                color: Theme.primary
                font.pixelSize: Theme.bodySize
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
