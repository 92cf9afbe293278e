import QtQuick
import QtQuick.Controls
import Tallybrook 1.0

// A bordered push button; the prominent one is filled with the accent colour.
Button {
    id: button
    property bool prominent: false
    implicitHeight: 28
    leftPadding: 14
    rightPadding: 14

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        color: button.prominent ? "white" : Theme.primary
        font.pixelSize: Theme.calloutSize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 6
        color: button.prominent ? (button.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent)
                                : Theme.alpha(Theme.primary, button.down ? 0.16 : 0.08)
        border.width: button.prominent ? 0 : 0.6
        border.color: Theme.alpha(Theme.primary, 0.18)
    }
}
