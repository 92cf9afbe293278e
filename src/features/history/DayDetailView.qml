import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"
import "../sessions"

// One day: the date, figures and models scroll with the day's sessions,
// which are the list itself; an expanded session's events are rows of the
// same list, so only visible rows are built.
ListView {
    id: view
    objectName: "dayDetail"
    property QtObject detail
    property BrowsingStyle look
    clip: true
    model: detail ? detail.rows : null
    spacing: 0
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; onPressedChanged: if (pressed) topAnchor.release() }
    leftMargin: 20
    rightMargin: 20
    topMargin: 20
    bottomMargin: 20

    // One Tab stop: Up/Down walk the sessions and their events, Enter/Space
    // (and Right/Left) expand and collapse a session, Enter/Space open an
    // event's details and Escape closes them. The ring marks the row the
    // keys act on until the pointer is used.
    activeFocusOnTab: true
    keyNavigationEnabled: false
    highlightFollowsCurrentItem: false
    currentIndex: -1
    property bool pointerChose: false
    onActiveFocusChanged: {
        if (activeFocus && currentIndex < 0 && detail) {
            currentIndex = detail.focusableRow(-1, 1)
        }
        // The row the keys act on shows when the list takes the focus: the
        // keys own the view from now on, the day's top no longer holds it.
        if (activeFocus && currentIndex >= 0) {
            topAnchor.release()
            positionViewAtIndex(currentIndex, ListView.Contain)
        }
    }
    Keys.onPressed: function (event) {
        if (!detail) {
            return
        }
        view.pointerChose = false
        // Up and Down one row, Page Up and Down about a view's height of rows,
        // Home and End the first and the last.
        const arrow = event.key === Qt.Key_Up || event.key === Qt.Key_Down
        if (arrow || KeyboardRules.movesInList(event.key)) {
            const next = arrow ? detail.focusableRow(currentIndex, event.key === Qt.Key_Up ? -1 : 1)
                               : detail.pagedRow(event.key, currentIndex, Math.max(1, Math.floor(height / 40)))
            if (next >= 0) {
                if (currentItem) {
                    currentItem.dismissDetails()
                }
                // The keys scroll now: the day's top no longer holds the view.
                topAnchor.release()
                currentIndex = next
                // A far move lands by estimated row heights: once the rows
                // there are made, it lands again on the real ones; End goes
                // to the very end, which holds the last row.
                if (event.key === Qt.Key_End) {
                    positionViewAtEnd()
                } else {
                    positionViewAtIndex(next, ListView.Contain)
                    forceLayout()
                    positionViewAtIndex(next, ListView.Contain)
                }
            }
            event.accepted = true
            return
        }
        if (KeyboardRules.dismisses(event.key) && currentItem && currentItem.detailsShown()) {
            currentItem.dismissDetails()
            event.accepted = true
            return
        }
        const action = detail.keyAction(currentIndex, event.key)
        if (action === KeyboardRules.Toggle || action === KeyboardRules.Expand || action === KeyboardRules.Collapse) {
            detail.toggle(currentIndex)
            event.accepted = true
        } else if (action === KeyboardRules.Activate && currentItem) {
            currentItem.showDetails()
            event.accepted = true
        }
    }

    EventPopoverGroup { id: popovers }

    // A new day opens at its top, header included, whatever the list showed before.
    TopAnchor { id: topAnchor; list: view }
    // The keys start again at its first row: a row position of the day
    // before may lie past the new day's rows.
    Connections {
        target: view.detail
        function onDetailChanged() {
            view.currentIndex = view.activeFocus && view.detail ? view.detail.focusableRow(-1, 1) : -1
            topAnchor.restart()
        }
    }

    header: Column {
        width: view.width - 40
        spacing: 20
        bottomPadding: 8

        Column {
            spacing: 6
            BrowsingText {
                text: detail ? detail.dateText : ""
                textFormat: Text.PlainText
                font.pixelSize: look.title2
                font.bold: true
                color: look.primary
            }
            Row {
                spacing: 14
                topPadding: 4
                Repeater {
                    model: detail ? detail.stats : []
                    delegate: Column {
                        spacing: 1
                        BrowsingText { text: modelData.label; textFormat: Text.PlainText; font.pixelSize: look.caption2; color: look.secondary }
                        BrowsingText {
                            text: modelData.value
                            textFormat: Text.PlainText
                            font.pixelSize: look.callout
                            font.weight: Font.DemiBold
                            color: look.tone(modelData.tone)
                        }
                    }
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: look.divider }

        Column {
            width: parent.width
            spacing: 8
            BrowsingText {
                text: detail ? detail.breakdownTitle : ""
                textFormat: Text.PlainText
                font.pixelSize: look.headline
                font.bold: true
                color: look.primary
            }
            Repeater {
                model: detail ? detail.modelRows : []
                delegate: Rectangle {
                    width: parent.width
                    implicitHeight: modelColumn.implicitHeight + 20
                    radius: 8
                    color: look.wash(0.05)
                    Column {
                        id: modelColumn
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 4
                        RowLayout {
                            width: parent.width
                            BrowsingText { text: modelData.name; textFormat: Text.PlainText; font.pixelSize: look.subheadline; font.weight: Font.Medium; color: look.primary }
                            Item { Layout.fillWidth: true }
                            BrowsingText { text: modelData.value; textFormat: Text.PlainText; font.pixelSize: look.callout; color: look.primary }
                            BrowsingText {
                                Layout.preferredWidth: 44
                                horizontalAlignment: Text.AlignRight
                                text: modelData.shareText
                                textFormat: Text.PlainText
                                font.pixelSize: look.caption
                                color: look.secondary
                            }
                        }
                        // The share as a bar out of the whole day.
                        Rectangle {
                            width: parent.width
                            height: 4
                            radius: 2
                            color: look.wash(0.2)
                            Rectangle {
                                width: parent.width * Math.max(0, Math.min(1, modelData.share))
                                height: parent.height
                                radius: 2
                                color: look.accent
                            }
                        }
                        Row {
                            spacing: 12
                            Row {
                                spacing: 3
                                BrowsingIcon { symbol: "number"; size: 10; color: look.secondary; anchors.verticalCenter: parent.verticalCenter }
                                BrowsingText { text: modelData.tokens; textFormat: Text.PlainText; font.pixelSize: look.caption2; color: look.secondary }
                            }
                            Row {
                                spacing: 3
                                BrowsingIcon { symbol: "list-bullet"; size: 10; color: look.secondary; anchors.verticalCenter: parent.verticalCenter }
                                BrowsingText { text: modelData.events; textFormat: Text.PlainText; font.pixelSize: look.caption2; color: look.secondary }
                            }
                        }
                    }
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: look.divider }

        Column {
            width: parent.width
            spacing: 8
            BrowsingText {
                text: detail ? detail.sessionsHeading : ""
                textFormat: Text.PlainText
                font.pixelSize: look.headline
                font.bold: true
                color: look.primary
            }
            BrowsingText {
                visible: detail && !detail.hasSessions
                text: detail ? detail.noSessionsText : ""
                textFormat: Text.PlainText
                font.pixelSize: look.caption
                color: look.secondary
            }
        }
    }

    delegate: Item {
        id: flatRow
        width: view.width - 40
        // The ring of the row the keys act on goes round it whole, over the
        // rows it reaches into (an expanded session's event header).
        z: ListView.isCurrentItem ? 1 : 0
        readonly property string rowKind: model.kind
        readonly property var row: model.row
        readonly property bool opensCard: rowKind === "session"
        readonly property bool closesCard: row.lastInBlock === true
        implicitHeight: body.implicitHeight + (opensCard ? 10 + (index > 0 ? 6 : 0) : 0) + (closesCard ? 10 : 0)
                        + (rowKind === "eventHeader" ? 4 : 0) + (rowKind === "event" ? 4 : 0)
        function showDetails() { if (rowKind === "event" && body.item) body.item.showDetails() }
        function dismissDetails() { if (rowKind === "event" && body.item) body.item.dismissDetails() }
        function detailsShown() { return rowKind === "event" && body.item ? body.item.showingDetails : false }

        // The card's piece behind this row.
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: opensCard && index > 0 ? 6 : 0
            color: look.card
            radius: 8
            // Square the corners where the card goes on above or below.
            Rectangle { visible: !opensCard; anchors.top: parent.top; width: parent.width; height: 8; color: parent.color }
            Rectangle { visible: !closesCard; anchors.bottom: parent.bottom; width: parent.width; height: 8; color: parent.color }
        }

        Loader {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: rowKind === "session" ? 10 : 26
            anchors.rightMargin: 10
            y: opensCard ? 10 + (index > 0 ? 6 : 0) : (rowKind === "eventHeader" || rowKind === "event" ? 4 : 0)
            FocusRing {
                anchors.margins: -4
                shown: flatRow.ListView.isCurrentItem && view.activeFocus && !view.pointerChose
            }
            sourceComponent: rowKind === "session" ? sessionRow
                           : rowKind === "progress" ? progressRow
                           : rowKind === "error" ? errorRow
                           : rowKind === "empty" ? emptyRow
                           : rowKind === "eventHeader" ? headerRow : eventRow
        }

        Component {
            id: sessionRow
            Item {
                implicitHeight: label.implicitHeight
                RowLayout {
                    id: label
                    width: parent.width
                    BrowsingIcon {
                        Layout.preferredWidth: 12
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 3
                        symbol: row.expanded ? "chevron-down" : "chevron-right"
                        size: 10
                        // A thin mark: the primary colour keeps it 3:1 on the card.
                        color: look.primary
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 2
                        LineText {
                            width: parent.width
                            text: row.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: look.callout
                            font.weight: Font.Medium
                            color: look.primary
                        }
                        SessionRowMetadata { width: parent.width; items: row.metadata; look: view.look }
                    }
                    LineText {
                        Layout.alignment: Qt.AlignTop
                        text: row.value
                        textFormat: Text.PlainText
                        font.pixelSize: look.callout
                        color: look.green
                    }
                    LineText {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 1
                        Layout.preferredWidth: 60
                        horizontalAlignment: Text.AlignRight
                        text: row.tokens
                        textFormat: Text.PlainText
                        font.pixelSize: look.caption
                        color: look.blue
                    }
                }
                // The whole label, the gap included, toggles the row.
                TapHandler {
                    onTapped: {
                        view.pointerChose = true
                        view.currentIndex = index
                        view.detail.toggle(index)
                    }
                }
            }
        }
        Component {
            id: progressRow
            Item { implicitHeight: 36; BusyIndicator { anchors.centerIn: parent; implicitWidth: 24; implicitHeight: 24; running: true } }
        }
        Component {
            id: errorRow
            BrowsingText { text: row.text; textFormat: Text.PlainText; wrapMode: Text.Wrap; font.pixelSize: look.caption; color: look.red; topPadding: 4 }
        }
        Component {
            id: emptyRow
            BrowsingText { text: row.text; textFormat: Text.PlainText; font.pixelSize: look.caption; color: look.secondary; topPadding: 4 }
        }
        Component {
            id: headerRow
            Column {
                spacing: 4
                EventRowHeader { width: parent.width; titles: row; look: view.look }
                Rectangle { width: parent.width; height: 1; color: look.divider }
            }
        }
        Component {
            id: eventRow
            EventRow {
                row: flatRow.row
                look: view.look
                popoverGroup: popovers
                viewport: view
                detailsProvider: function () { return view.detail.eventDetails(index) }
            }
        }
    }
}
