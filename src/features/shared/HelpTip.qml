import QtQuick
import QtQuick.Controls
import Tallybrook 1.0

// The hover help of the item it is placed in: the system-like tooltip,
// shown after a short rest of the pointer, in plain text. An empty text shows
// nothing.
Item {
    id: tip
    property string text: ""
    anchors.fill: parent

    HoverHandler { id: hover }

    ToolTip {
        id: tooltip
        visible: hover.hovered && tip.text !== ""
        delay: 600
        contentItem: Text {
            text: tip.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, 300)
            font.pixelSize: 11
            color: tooltip.palette.toolTipText
        }
        background: Rectangle {
            color: tooltip.palette.toolTipBase
            border.width: 0.6
            border.color: Theme.alpha(Theme.primary, 0.18)
            radius: 4
        }
    }
}
