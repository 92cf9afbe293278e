import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// One session: the header, figures, models and sub-agents scroll with the
// event timeline, which is the list itself, so only visible events are built.
ListView {
    id: view
    objectName: "timeline"
    property QtObject detail
    property BrowsingStyle look
    clip: true
    model: detail ? detail.events : null
    spacing: 4
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; onPressedChanged: if (pressed) topAnchor.release() }
    leftMargin: 20
    rightMargin: 20
    topMargin: 20
    bottomMargin: 20

    // One Tab stop: Up/Down (Page Up/Down, Home/End) walk the events,
    // Enter/Space open the current event's details and Escape closes them,
    // the focus staying on the row. The ring marks the row the keys act on.
    activeFocusOnTab: true
    keyNavigationEnabled: false
    highlightFollowsCurrentItem: false
    currentIndex: -1
    onActiveFocusChanged: {
        if (activeFocus && currentIndex < 0) {
            currentIndex = KeyboardRules.rowForKey(Qt.Key_Home, -1, count, 1)
        }
        // The row the keys act on shows when the list takes the focus.
        if (activeFocus && currentIndex >= 0) {
            positionViewAtIndex(currentIndex, ListView.Contain)
        }
    }
    Keys.onPressed: function (event) {
        const rowHeight = currentItem ? currentItem.height + spacing : 28
        const next = KeyboardRules.rowForKey(event.key, currentIndex, count, Math.floor(height / rowHeight))
        if (next >= 0) {
            if (next !== currentIndex) {
                if (currentItem) {
                    currentItem.dismissDetails()
                }
                // The keys scroll now: the session's top no longer holds the view.
                topAnchor.release()
                currentIndex = next
                positionViewAtIndex(next, ListView.Contain)
            }
            event.accepted = true
            return
        }
        if (KeyboardRules.dismisses(event.key) && currentItem && currentItem.showingDetails) {
            currentItem.dismissDetails()
            event.accepted = true
            return
        }
        if (KeyboardRules.disclosureForKey(event.key, false, false) === KeyboardRules.Activate && currentItem) {
            currentItem.showDetails()
            event.accepted = true
        }
    }

    // A new session opens at its top, header included, whatever the list
    // showed before, and the keys start again at its first event.
    TopAnchor { id: topAnchor; list: view }
    Connections {
        target: view.detail
        function onDetailChanged() {
            view.currentIndex = -1
            topAnchor.restart()
        }
    }

    header: Column {
        width: view.width - 40
        spacing: 20
        bottomPadding: 4

        // The header.
        Column {
            width: parent.width
            spacing: 6
            // At most two lines, the second ending in "…" when the title
            // is longer; selecting it takes the whole title.
            FittedText {
                objectName: "sessionTitle"
                width: parent.width
                fullText: detail ? detail.title : ""
                maximumLines: 2
                font.pixelSize: look.title2
                font.bold: true
                color: look.primary
            }
            Row {
                visible: detail && detail.hasProject
                spacing: 4
                BrowsingIcon { symbol: "folder"; size: 11; color: look.secondary; anchors.verticalCenter: parent.verticalCenter }
                BrowsingText {
                    text: detail ? detail.projectName : ""
                    textFormat: Text.PlainText
                    font.pixelSize: look.caption
                    color: look.secondary
                    HoverHandler { id: projectHover }
                    ToolTip.visible: projectHover.hovered && text !== "" && detail && detail.projectHelp !== ""
                    ToolTip.text: detail ? detail.projectHelp : ""
                }
            }
            Row {
                spacing: 12
                Row {
                    visible: detail && detail.nickname !== ""
                    spacing: 4
                    BrowsingIcon { symbol: "person-crop-circle"; size: 12; color: look.secondary; anchors.verticalCenter: parent.verticalCenter }
                    BrowsingText { text: detail ? detail.nickname : ""; textFormat: Text.PlainText; font.pixelSize: look.callout; color: look.secondary }
                }
                Row {
                    visible: detail && detail.modelId !== ""
                    spacing: 4
                    BrowsingIcon { symbol: "cpu"; size: 12; color: look.secondary; anchors.verticalCenter: parent.verticalCenter }
                    BrowsingText { text: detail ? detail.modelId : ""; textFormat: Text.PlainText; font.pixelSize: look.callout; color: look.secondary }
                }
                Row {
                    visible: detail && detail.inferred
                    spacing: 4
                    BrowsingIcon { symbol: "questionmark-circle"; size: 11; color: look.orange; anchors.verticalCenter: parent.verticalCenter }
                    BrowsingText {
                        text: detail ? detail.inferredText : ""
                        textFormat: Text.PlainText
                        font.pixelSize: look.caption
                        color: look.orange
                        HoverHandler { id: inferredHover }
                        ToolTip.visible: inferredHover.hovered
                        ToolTip.text: detail ? detail.inferredHelp : ""
                    }
                }
            }
            BrowsingText {
                text: detail ? detail.sessionId : ""
                font.pixelSize: look.caption
                font.family: look.monospace
                color: look.tertiary
            }
            Row {
                spacing: 18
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

        // The models: nothing, a single row, or a heading and a row each.
        Column {
            width: parent.width
            spacing: 6
            visible: detail && detail.breakdownMode !== "none"
            BrowsingText {
                visible: detail && detail.breakdownMode === "multiple"
                text: detail ? detail.breakdownTitle : ""
                textFormat: Text.PlainText
                font.pixelSize: look.headline
                font.bold: true
                color: look.primary
            }
            Repeater {
                model: detail ? detail.breakdownRows : []
                delegate: RowLayout {
                    width: parent.width
                    readonly property bool single: detail.breakdownMode === "single"
                    BrowsingIcon { visible: single; symbol: "cpu"; size: 12; color: look.primary }
                    BrowsingText {
                        text: modelData.name
                        textFormat: Text.PlainText
                        font.pixelSize: look.callout
                        font.weight: single ? Font.Medium : Font.Normal
                        color: look.primary
                    }
                    Item { Layout.fillWidth: true }
                    BrowsingText {
                        text: modelData.value
                        textFormat: Text.PlainText
                        font.pixelSize: look.callout
                        color: single ? look.green : look.primary
                    }
                    BrowsingText {
                        visible: !single
                        text: modelData.events
                        textFormat: Text.PlainText
                        font.pixelSize: look.caption
                        color: look.secondary
                    }
                }
            }
        }

        Rectangle { visible: detail && detail.hasSubagents; width: parent.width; height: 1; color: look.divider }

        Column {
            visible: detail && detail.hasSubagents
            width: parent.width
            spacing: 6
            Row {
                spacing: 5
                BrowsingIcon { symbol: "person-2-fill"; size: 13; color: look.purple; anchors.verticalCenter: parent.verticalCenter }
                BrowsingText {
                    text: detail ? detail.subagentsHeading : ""
                    textFormat: Text.PlainText
                    font.pixelSize: look.headline
                    font.bold: true
                    color: look.purple
                }
            }
            Repeater {
                model: detail ? detail.subagents : []
                delegate: Rectangle {
                    width: parent.width
                    implicitHeight: subRow.implicitHeight + 8
                    radius: 6
                    color: look.tinted(look.purple, 0.05)
                    RowLayout {
                        id: subRow
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        anchors.topMargin: 4
                        anchors.bottomMargin: 4
                        spacing: 10
                        Text {
                            text: modelData.title
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            Layout.preferredWidth: implicitWidth
                            Layout.minimumWidth: 40
                            font.pixelSize: look.callout
                            font.weight: Font.Medium
                            color: look.primary
                        }
                        Rectangle {
                            visible: modelData.nickname !== ""
                            implicitWidth: nick.implicitWidth + 10
                            implicitHeight: nick.implicitHeight + 2
                            radius: height / 2
                            color: look.tinted(look.purple, 0.18)
                            BrowsingText { id: nick; anchors.centerIn: parent; text: modelData.nickname; textFormat: Text.PlainText; font.pixelSize: look.caption2; color: look.primary }
                        }
                        BrowsingText {
                            visible: modelData.model !== ""
                            text: modelData.model
                            textFormat: Text.PlainText
                            font.pixelSize: look.caption2
                            color: look.secondary
                        }
                        Item { Layout.fillWidth: true }
                        BrowsingText { text: modelData.events; textFormat: Text.PlainText; font.pixelSize: look.caption; color: look.secondary }
                        BrowsingText {
                            Layout.preferredWidth: 64
                            horizontalAlignment: Text.AlignRight
                            text: modelData.value
                            textFormat: Text.PlainText
                            font.pixelSize: look.caption
                            color: look.green
                        }
                    }
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: look.divider }

        Column {
            width: parent.width
            spacing: 6
            BrowsingText {
                text: detail ? detail.timelineHeading : ""
                textFormat: Text.PlainText
                font.pixelSize: look.headline
                font.bold: true
                color: look.primary
            }
            BrowsingText {
                visible: detail && !detail.hasEvents
                text: detail ? detail.emptyTimelineText : ""
                textFormat: Text.PlainText
                font.pixelSize: look.caption
                color: look.secondary
            }
            EventRowHeader {
                visible: detail && detail.hasEvents
                width: parent.width
                titles: detail ? detail.columns : ({})
                look: view.look
            }
            Rectangle { visible: detail && detail.hasEvents; width: parent.width; height: 1; color: look.divider }
        }
    }

    EventPopoverGroup { id: popovers }
    delegate: EventRow {
        id: eventRow
        width: view.width - 40
        row: model.row
        look: view.look
        popoverGroup: popovers
        viewport: view
        detailsProvider: function () { return view.detail.eventDetails(index) }
        FocusRing {
            shown: eventRow.ListView.isCurrentItem && view.activeFocus
        }
    }
}
