import QtQuick
import Tallybrook 1.0

// An indeterminate spinner in the secondary colour, 1.2 times the stock size.
Item {
    id: spinner
    implicitWidth: 24 * 1.2
    implicitHeight: 24 * 1.2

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
