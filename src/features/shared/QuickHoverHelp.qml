import QtQuick
import QtQuick.Controls
import Tallybrook 1.0

// Quick hover help for the item it is placed in: a small popover below it
// that opens after the show delay and closes after the hide delay (the timing
// lives in QuickHoverHelpModel). The text is also the item's accessibility
// description.
Item {
    id: help
    property string text: ""
    property int showDelay: 200
    property int hideDelay: 120
    readonly property bool showing: model.showing
    anchors.fill: parent

    QuickHoverHelpModel {
        id: model
        text: help.text
        showDelayMilliseconds: help.showDelay
        hideDelayMilliseconds: help.hideDelay
    }

    Binding {
        target: help.parent
        property: "Accessible.description"
        value: help.text
    }

    HoverHandler {
        onHoveredChanged: model.schedule(hovered)
    }

    Popup {
        y: help.height
        visible: model.showing
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 0
        onClosed: model.dismissed()
        background: Rectangle {
            color: Theme.materialBase
            border.width: 0.6
            border.color: Theme.alpha(Theme.primary, 0.18)
            radius: 6
        }
        contentItem: Text {
            text: help.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: MenuBarStyle.size("caption")
            color: MenuBarStyle.primary
            leftPadding: 10
            rightPadding: 10
            topPadding: 7
            bottomPadding: 7
            width: Math.min(implicitWidth, 260)
        }
    }
}
