import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"
import "../sessions"

// The History tab: the days with usage, newest first, and the chosen day's
// detail. Made anew by the main window on a tab switch, a filter change or
// Reload.
Item {
    id: root
    property alias viewModel: vm

    BrowsingStyle { id: browsingLook }

    HistoryViewModel {
        id: vm
        environment: typeof appEnvironment !== "undefined" ? appEnvironment : null
        settings: typeof settingsStore !== "undefined" ? settingsStore : null
        localization: typeof localization !== "undefined" ? localization : null
        // The window's memory keeps the user's place across a rebuild (a language switch).
        windowMemory: root.windowMemoryObject
    }
    readonly property var windowMemoryObject: typeof windowMemory !== "undefined" ? windowMemory : null
    Component.onCompleted: vm.start()

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        Rectangle {
            SplitView.minimumWidth: 240
            SplitView.preferredWidth: 280
            color: browsingLook.sidebar

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    BrowsingText {
                        text: vm.title
                        textFormat: Text.PlainText
                        font.pixelSize: browsingLook.headline
                        font.bold: true
                        color: browsingLook.primary
                    }
                    Item { Layout.fillWidth: true }
                    BrowsingText {
                        text: vm.countText
                        textFormat: Text.PlainText
                        font.pixelSize: browsingLook.caption
                        color: browsingLook.secondary
                    }
                }

                Rectangle { Layout.fillWidth: true; height: 1; color: browsingLook.divider }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    BusyIndicator {
                        anchors.centerIn: parent
                        running: visible
                        visible: vm.sidebarMode === "loading"
                    }
                    BrowsingText {
                        visible: vm.sidebarMode === "error"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 11
                        text: vm.listError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: browsingLook.caption
                        color: browsingLook.red
                    }
                    BrowsingText {
                        visible: vm.sidebarMode === "empty"
                        anchors.centerIn: parent
                        text: vm.emptyText
                        textFormat: Text.PlainText
                        font.pixelSize: browsingLook.body
                        color: browsingLook.secondary
                    }
                    // With no day chosen, the ring marks the whole list.
                    FocusRing {
                        target: dayList
                        targetRadius: 6
                        shown: dayList.activeFocus && !dayList.pointerChose && vm.selectedIndex < 0
                    }
                    ListView {
                        id: dayList
                        objectName: "dayList"
                        visible: vm.sidebarMode === "list"
                        anchors.fill: parent
                        anchors.margins: 8
                        clip: true
                        model: vm.days
                        currentIndex: vm.selectedIndex
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {}
                        // The view model moves the choice, so that a key loads
                        // the new row's detail as a click does.
                        keyNavigationEnabled: false
                        activeFocusOnTab: true
                        // The ring marks the chosen day while the keys drive the list.
                        property bool pointerChose: false
                        onActiveFocusChanged: if (!activeFocus) pointerChose = false
                        Keys.onPressed: function (event) {
                            pointerChose = false
                            const rowHeight = currentItem ? currentItem.height : 40
                            event.accepted = vm.moveSelection(event.key, Math.floor(height / rowHeight))
                        }
                        onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
                        delegate: Rectangle {
                            id: dayRow
                            readonly property var day: model.row
                            width: ListView.view.width
                            implicitHeight: dayColumn.implicitHeight + 12
                            radius: 6
                            color: index === vm.selectedIndex ? browsingLook.selection : "transparent"
                            // The texts can be selected by a press and drag; a
                            // click on them or between them chooses the row.
                            // Keys the texts leave alone (Up, Down…) reach the
                            // list. A text takes the press before the row, so
                            // each text watches for its own click.
                            function choose(modifiers) {
                                dayList.pointerChose = true
                                dayList.forceActiveFocus(Qt.MouseFocusReason)
                                vm.clickIndex(index, modifiers)
                            }
                            RowTapHandler { onChosen: function (modifiers) { dayRow.choose(modifiers) } }
                            FocusRing {
                                anchors.margins: 0
                                targetRadius: 6
                                shown: index === vm.selectedIndex && dayList.activeFocus && !dayList.pointerChose
                            }
                            Column {
                                id: dayColumn
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.leftMargin: 8
                                anchors.rightMargin: 8
                                spacing: 3
                                RowLayout {
                                    width: parent.width
                                    BrowsingText {
                                        text: day.date
                                        activeFocusOnPress: true
                                        font.pixelSize: browsingLook.body
                                        font.weight: Font.Medium
                                        color: browsingLook.primary
                                        RowTapHandler { onChosen: function (modifiers) { dayRow.choose(modifiers) } }
                                    }
                                    Item { Layout.fillWidth: true }
                                    BrowsingText {
                                        text: day.value
                                        activeFocusOnPress: true
                                        font.pixelSize: browsingLook.caption
                                        color: browsingLook.green
                                        RowTapHandler { onChosen: function (modifiers) { dayRow.choose(modifiers) } }
                                    }
                                }
                                Row {
                                    spacing: 10
                                    Repeater {
                                        model: [["number", day.tokens], ["list-bullet-rectangle", day.sessions], ["circle-dotted", day.events]]
                                        delegate: Row {
                                            spacing: 3
                                            BrowsingIcon { symbol: modelData[0]; size: 10; color: browsingLook.secondary; anchors.verticalCenter: parent.verticalCenter }
                                            BrowsingText {
                                                text: modelData[1]
                                                activeFocusOnPress: true
                                                font.pixelSize: browsingLook.caption2
                                                color: browsingLook.secondary
                                                RowTapHandler { onChosen: function (modifiers) { dayRow.choose(modifiers) } }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Item {
            SplitView.fillWidth: true

            BusyIndicator {
                anchors.centerIn: parent
                running: visible
                visible: vm.detailMode === "loading"
            }
            BrowsingText {
                visible: vm.detailMode === "error"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 40)
                text: vm.detailError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: browsingLook.caption
                color: browsingLook.red
            }
            DayDetailView {
                anchors.fill: parent
                visible: vm.detailMode === "detail"
                detail: vm.detail
                look: browsingLook
            }
            Column {
                visible: vm.detailMode === "placeholder"
                anchors.centerIn: parent
                spacing: 8
                BrowsingIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "calendar"
                    size: browsingLook.largeTitle
                    color: browsingLook.secondary
                }
                BrowsingText {
                    text: vm.placeholderText
                    textFormat: Text.PlainText
                    font.pixelSize: browsingLook.body
                    color: browsingLook.secondary
                }
            }
        }
    }
}
