import QtQuick
import Tallybrook 1.0

// A determinate bar from 0 to 1 in the accent colour.
Item {
    id: bar
    property real value: 0
    implicitHeight: 6
    implicitWidth: 200

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.alpha(Theme.primary, 0.12)
    }
    Rectangle {
        width: parent.width * Math.max(0, Math.min(1, bar.value))
        height: parent.height
        radius: height / 2
        color: Theme.accent
        visible: width > 0
    }
}
