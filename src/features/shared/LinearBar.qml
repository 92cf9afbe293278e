import QtQuick
import Tallybrook 1.0

// A determinate linear progress bar, 0 to 1, tinted.
Item {
    id: bar
    property real value: 0
    property color tint: Theme.accent
    property color track: MenuBarStyle.track
    implicitHeight: 4
    implicitWidth: 100

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: bar.track
    }
    Rectangle {
        width: parent.width * Math.max(0, Math.min(1, bar.value))
        height: parent.height
        radius: height / 2
        color: bar.tint
        visible: width > 0
    }
}
