import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0

// One usage event in the column grid. Resting the pointer on it opens its
// details popover; the timing lives in EventPopoverState.
Item {
    id: eventRow
    property var row: ({})
    // A function returning the popover's rows, asked when it opens.
    property var detailsProvider: function () { return [] }
    property BrowsingStyle style
    implicitHeight: grid.implicitHeight + 8
    implicitWidth: 422

    EventPopoverState { id: hover }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: style.wash(hover.highlightOpacity)
    }

    HoverHandler {
        onHoveredChanged: hover.rowHoverChanged(hovered)
    }

    RowLayout {
        id: grid
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 10
        Text {
            Layout.preferredWidth: 76
            Layout.alignment: Qt.AlignTop
            text: eventRow.row.time || ""
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.pixelSize: style.caption
            font.family: style.monospace
            color: style.secondary
        }
        RowLayout {
            Layout.preferredWidth: 150
            Layout.maximumWidth: 150
            spacing: 4
            Text {
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                text: eventRow.row.model || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: style.caption2
                color: style.secondary
            }
            BrowsingIcon {
                visible: eventRow.row.inferred === true
                symbol: "exclamationmark-triangle-fill"
                size: 10
                color: style.orange
            }
            Item { Layout.fillWidth: true }
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
        Text {
            Layout.preferredWidth: 72
            horizontalAlignment: Text.AlignRight
            text: eventRow.row.tokens || ""
            textFormat: Text.PlainText
            font.pixelSize: style.caption
            color: style.blue
        }
        Text {
            Layout.preferredWidth: 64
            horizontalAlignment: Text.AlignRight
            text: eventRow.row.cost || ""
            textFormat: Text.PlainText
            font.pixelSize: style.caption
            color: style.green
        }
    }

    property bool showingDetails: hover.showingDetails
    onShowingDetailsChanged: showingDetails ? popup.open() : popup.close()

    Popup {
        id: popup
        modal: false
        focus: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 12
        y: (eventRow.height - height) / 2
        // At the row's trailing edge, or its leading side when the window has no room.
        x: {
            const window = eventRow.Window.window
            if (!window) return eventRow.width
            const right = eventRow.mapToItem(null, eventRow.width, 0).x
            return right + width + 8 <= window.width ? eventRow.width + 4 : -width - 4
        }
        onClosed: hover.showingDetails = false
        property var rows: []
        onAboutToShow: rows = eventRow.detailsProvider()
        background: Rectangle {
            color: style.background
            border.color: style.divider
            radius: 8
        }
        contentItem: Column {
            spacing: 6
            width: Math.max(200 - 24, implicitWidth)
            HoverHandler { onHoveredChanged: hover.popoverHoverChanged(hovered) }
            Repeater {
                model: popup.rows
                delegate: Loader {
                    width: parent.width
                    sourceComponent: modelData.kind === "divider" ? dividerLine
                                   : modelData.kind === "warning" ? warningLine : numberLine
                    property var item: modelData
                }
            }
        }
    }

    Component {
        id: dividerLine
        Rectangle { height: 1; color: style.divider }
    }
    Component {
        id: numberLine
        RowLayout {
            spacing: 16
            Text {
                text: item.label
                textFormat: Text.PlainText
                font.pixelSize: style.caption
                font.weight: item.emphasized ? Font.DemiBold : Font.Normal
                color: item.emphasized ? style.primary : style.secondary
            }
            Item { Layout.fillWidth: true }
            Text {
                text: item.value
                textFormat: Text.PlainText
                font.pixelSize: style.caption
                font.weight: item.emphasized ? Font.DemiBold : Font.Normal
                color: style.tone(item.tone)
            }
        }
    }
    Component {
        id: warningLine
        Row {
            spacing: 6
            BrowsingIcon { symbol: "exclamationmark-triangle-fill"; size: 11; color: style.orange }
            Text {
                width: Math.min(240 - 17, implicitWidth)
                text: item.label
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: style.caption2
                color: style.secondary
            }
        }
    }
}
