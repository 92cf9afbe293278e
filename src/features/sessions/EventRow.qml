import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../shared"
import Tallybrook 1.0

// One usage event in the column grid. Resting the pointer on it opens its
// details popover; the timing lives in EventPopoverState.
Item {
    id: eventRow
    property var row: ({})
    // A function returning the popover's rows, asked when it opens.
    property var detailsProvider: function () { return [] }
    property BrowsingStyle look
    // The view's rows, of which one at a time shows its details.
    property EventPopoverGroup popoverGroup: null
    // The list the row scrolls in: an open popover follows the row while it
    // shows there and closes once it scrolled out of sight.
    property Flickable viewport: null
    implicitHeight: grid.implicitHeight + 8
    implicitWidth: 422

    EventPopoverState { id: hover; group: eventRow.popoverGroup }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: look.wash(hover.highlightOpacity)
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
        BrowsingText {
            objectName: "eventTime"
            Layout.preferredWidth: 76
            // One line keeps its face's line box, as the other cells do, so
            // that a Chinese time (a taller fallback face) sits on their
            // baseline; a time that wraps starts at the row's top.
            Layout.alignment: lineCount > 1 ? Qt.AlignTop : Qt.AlignVCenter
            topPadding: lineCount > 1 ? 0 : lineBox.top
            bottomPadding: lineCount > 1 ? 0 : lineBox.bottom
            text: eventRow.row.time || ""
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.pixelSize: look.caption
            font.family: look.monospace
            color: look.secondary
        }
        RowLayout {
            Layout.preferredWidth: 150
            Layout.maximumWidth: 150
            spacing: 4
            LineText {
                id: modelText
                objectName: "eventModel"
                // Whole pixels, rounded up: a layout that rounds a natural
                // 69.4 down to 69 would cut the id's last letters.
                Layout.fillWidth: true
                Layout.preferredWidth: Math.ceil(implicitWidth)
                Layout.maximumWidth: Math.ceil(implicitWidth)
                text: eventRow.row.model || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: look.caption2
                color: look.secondary
                // An id cut short reads whole under the pointer.
                HoverHandler { id: modelHover }
                ToolTip.visible: modelHover.hovered && truncated
                ToolTip.text: text
                ToolTip.delay: 500
            }
            BrowsingIcon {
                visible: eventRow.row.inferred === true
                symbol: "exclamationmark-triangle-fill"
                size: 10
                color: look.orange
            }
            Item { Layout.fillWidth: true }
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
        BrowsingText {
            objectName: "eventTokens"
            Layout.preferredWidth: 72
            horizontalAlignment: Text.AlignRight
            text: eventRow.row.tokens || ""
            textFormat: Text.PlainText
            font.pixelSize: look.caption
            color: look.blue
        }
        BrowsingText {
            Layout.preferredWidth: 64
            horizontalAlignment: Text.AlignRight
            text: eventRow.row.cost || ""
            textFormat: Text.PlainText
            font.pixelSize: look.caption
            color: look.green
        }
    }

    // The keyboard opens and closes the details as resting the pointer does.
    function showDetails() { hover.showingDetails = true }
    function dismissDetails() { hover.showingDetails = false }

    property bool showingDetails: hover.showingDetails
    Shortcut {
        sequence: "Escape"
        enabled: eventRow.showingDetails
        onActivated: eventRow.dismissDetails()
    }
    onShowingDetailsChanged: showingDetails ? popup.open() : popup.close()
    function followViewport() {
        if (!popup.opened || !viewport) return
        const row = eventRow.mapToItem(viewport, 0, 0, eventRow.width, eventRow.height)
        if (hover.keepsPopover(row, Qt.rect(0, 0, viewport.width, viewport.height)))
            popup.place()
        else
            eventRow.dismissDetails()
    }
    Connections {
        target: eventRow.viewport
        enabled: popup.opened
        function onContentYChanged() { eventRow.followViewport() }
        function onContentXChanged() { eventRow.followViewport() }
        function onHeightChanged() { eventRow.followViewport() }
    }

    Popup {
        id: popup
        objectName: "eventDetails"
        modal: false
        focus: false
        // Escape is the row's own shortcut below: a popup that closes on
        // Escape holds back every shortcut of its window while it is open.
        closePolicy: Popup.CloseOnPressOutside
        padding: 12
        // Kept inside the window: beside the row, or under or above it. Placed
        // afresh on every opening and whenever its size settles (its rows are
        // laid out after it opens), never by a binding on its own geometry.
        function place() {
            const window = eventRow.Window.window
            if (!window) return
            const origin = eventRow.mapToItem(null, 0, 0)
            const spot = hover.popoverPosition(Qt.rect(origin.x, origin.y, eventRow.width, eventRow.height),
                                               width, height, window.width, window.height)
            x = spot.x - origin.x
            y = spot.y - origin.y
        }
        onWidthChanged: place()
        onHeightChanged: place()
        onOpened: place()
        onClosed: hover.showingDetails = false
        property var rows: []
        onAboutToShow: {
            rows = eventRow.detailsProvider()
            place()
        }
        background: Rectangle {
            color: look.background
            border.color: look.divider
            radius: 8
        }
        contentItem: ColumnLayout {
            spacing: 6
            HoverHandler { onHoveredChanged: hover.popoverHoverChanged(hovered) }
            Repeater {
                model: popup.rows
                delegate: ColumnLayout {
                    readonly property var entry: modelData
                    Layout.fillWidth: true
                    Layout.minimumWidth: 200 - 24
                    spacing: 0
                    Rectangle {
                        visible: entry.kind === "divider"
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: look.divider
                    }
                    RowLayout {
                        visible: entry.kind === "breakdown" || entry.kind === "hitRate"
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            text: entry.label
                            textFormat: Text.PlainText
                            font.pixelSize: look.caption
                            font.weight: entry.emphasized ? Font.DemiBold : Font.Normal
                            color: entry.emphasized ? look.primary : look.secondary
                        }
                        Item { Layout.fillWidth: true; Layout.minimumWidth: 16 }
                        Text {
                            text: entry.value
                            textFormat: Text.PlainText
                            font.pixelSize: look.caption
                            font.weight: entry.emphasized ? Font.DemiBold : Font.Normal
                            color: look.tone(entry.tone)
                        }
                    }
                    RowLayout {
                        visible: entry.kind === "warning"
                        spacing: 6
                        BrowsingIcon {
                            Layout.alignment: Qt.AlignTop
                            symbol: "exclamationmark-triangle-fill"
                            size: 11
                            color: look.orange
                        }
                        // Wraps within 240 points at most, however wide the popover.
                        Text {
                            Layout.maximumWidth: 240 - 17
                            text: entry.label
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: look.caption2
                            color: look.secondary
                        }
                    }
                }
            }
        }
    }

}
