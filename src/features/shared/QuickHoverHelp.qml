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

    TextMetrics {
        id: oneLine
        text: help.text
        font.pixelSize: MenuBarStyle.size("caption")
    }

    // Opens under the view, kept inside the window (the toolbar's last
    // button sits at its right edge).
    Popup {
        id: popover
        objectName: "quickHoverHelpPopover"
        y: help.height
        width: model.popoverWidth(oneLine.advanceWidth)
        visible: model.showing
        // Not closed by Escape: a popup that is holds back every shortcut of
        // its window (the tab shortcuts, the popover's Escape) while it shows.
        closePolicy: Popup.CloseOnPressOutside
        padding: 0
        onAboutToShow: {
            x = model.popoverX(help.mapToItem(null, 0, 0).x, help.width, width,
                               help.Window.window ? help.Window.window.width : width)
        }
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
        }
    }
}
