import QtQuick
import Tallybrook 1.0

// An indeterminate spinner in the secondary colour: eight spokes whose
// brightness turns. `size` is its side (the stock spinner's small size by
// default); the style's own indicator shrinks to a dot at that size.
Item {
    id: spinner
    property real size: 16
    implicitWidth: size
    implicitHeight: size

    Repeater {
        model: 8
        Rectangle {
            required property int index
            width: spinner.width * 0.12
            height: spinner.height * 0.28
            radius: width / 2
            color: Theme.secondary
            opacity: 0.25 + 0.75 * ((index + 8 - (ticker.step % 8)) % 8) / 7
            x: spinner.width / 2 - width / 2
            y: 0
            transform: Rotation {
                origin.x: width / 2
                origin.y: spinner.height / 2
                angle: index * 45
            }
        }
    }
    Timer {
        id: ticker
        property int step: 0
        interval: 100
        repeat: true
        running: spinner.visible && !Theme.reduceMotion
        onTriggered: step = (step + 1) % 8
    }
}
