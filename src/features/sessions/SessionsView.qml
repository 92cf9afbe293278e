import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// The Sessions tab: search and sort above the session list, the chosen
// session's detail beside it. Made anew by the main window on a tab switch,
// a filter change or Reload.
Item {
    id: root
    property alias viewModel: vm

    BrowsingStyle { id: browsingLook }

    SessionsViewModel {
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
            SplitView.minimumWidth: 280
            SplitView.preferredWidth: 320
            color: browsingLook.sidebar

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    spacing: 8

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: searchRow.implicitHeight + 16
                        radius: 8
                        color: browsingLook.wash(0.1)
                        // A text field shows its focus however it got it: typing goes there.
                        border.width: searchField.activeFocus ? Theme.focusRingWidth : 0
                        border.color: Theme.focusRing
                        RowLayout {
                            id: searchRow
                            anchors.fill: parent
                            anchors.margins: 8
                            BrowsingIcon { symbol: "magnifyingglass"; size: 13; color: browsingLook.secondary }
                            TextField {
                                id: searchField
                                objectName: "searchField"
                                Layout.fillWidth: true
                                placeholderText: vm.searchPlaceholder
                                text: vm.search
                                onTextEdited: vm.search = text
                                // The clear button writes the view model; the field follows.
                                Connections {
                                    target: vm
                                    function onSearchChanged() {
                                        if (searchField.text !== vm.search)
                                            searchField.text = vm.search
                                    }
                                }
                                background: null
                                padding: 0
                                // The line box of the field's own face: Chinese
                                // typed or shown as the placeholder (drawn by a
                                // taller fallback face) leaves the row as it is.
                                implicitHeight: Math.ceil(searchLine.height) + topPadding + bottomPadding
                                FontMetrics { id: searchLine; font: searchField.font }
                                font.pixelSize: browsingLook.body
                                color: browsingLook.primary
                                placeholderTextColor: browsingLook.secondary
                            }
                            AbstractButton {
                                objectName: "clearSearch"
                                visible: vm.showsClearButton
                                implicitWidth: 14
                                implicitHeight: 14
                                // The button hides with the text: the focus
                                // goes back to the field, where typing goes.
                                onClicked: {
                                    const hadFocus = activeFocus
                                    vm.clearSearch()
                                    if (hadFocus)
                                        searchField.forceActiveFocus(Qt.TabFocusReason)
                                }
                                FocusRing { targetRadius: 7 }
                                // Return and Enter press it too, as Space does.
                                Keys.onPressed: function (event) {
                                    if (KeyboardRules.pressesButton(event.key)) {
                                        clicked()
                                        event.accepted = true
                                    }
                                }
                                contentItem: BrowsingIcon { symbol: "xmark-circle-fill"; size: 13; color: browsingLook.secondary }
                            }
                        }
                    }

                    ThemeSegmentedControl {
                        objectName: "sortPicker"
                        Layout.fillWidth: true
                        Accessible.name: vm.sortTitle
                        labels: vm.sortLabels
                        currentIndex: vm.sortIndex
                        fontSize: browsingLook.callout
                        onActivated: function (index) { vm.sortIndex = index }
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
                    // With no session chosen, the ring marks the whole list.
                    FocusRing {
                        target: list
                        targetRadius: 6
                        shown: list.activeFocus && !list.pointerChose && vm.selectedIndex < 0
                    }
                    ListView {
                        id: list
                        objectName: "sessionList"
                        visible: vm.sidebarMode === "list"
                        anchors.fill: parent
                        anchors.margins: 8
                        clip: true
                        model: vm.rows
                        currentIndex: vm.selectedIndex
                        highlightFollowsCurrentItem: false
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {}
                        // The view model moves the choice, so that a key loads
                        // the new row's detail as a click does.
                        keyNavigationEnabled: false
                        activeFocusOnTab: true
                        // The ring marks the chosen session while the keys drive the list.
                        property bool pointerChose: false
                        onActiveFocusChanged: if (!activeFocus) pointerChose = false
                        Keys.onPressed: function (event) {
                            pointerChose = false
                            const rowHeight = currentItem ? currentItem.height : 40
                            event.accepted = vm.moveSelection(event.key, Math.floor(height / rowHeight))
                        }
                        onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
                        delegate: Rectangle {
                            width: ListView.view.width
                            implicitHeight: rowColumn.implicitHeight + 12
                            radius: 6
                            color: index === vm.selectedIndex ? browsingLook.selection : "transparent"
                            FocusRing {
                                anchors.margins: 0
                                shown: index === vm.selectedIndex && list.activeFocus && !list.pointerChose
                            }
                            Column {
                                id: rowColumn
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.leftMargin: 8
                                anchors.rightMargin: 8
                                spacing: 3
                                RowLayout {
                                    width: parent.width
                                    LineText {
                                        Layout.fillWidth: true
                                        text: model.row.title
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        font.pixelSize: browsingLook.body
                                        font.weight: Font.Medium
                                        color: browsingLook.primary
                                    }
                                    LineText {
                                        text: model.row.value
                                        textFormat: Text.PlainText
                                        font.pixelSize: browsingLook.caption
                                        color: browsingLook.green
                                        HoverHandler { id: valueHover }
                                        ToolTip.visible: valueHover.hovered && model.row.valueHelp !== ""
                                        ToolTip.text: model.row.valueHelp
                                        ToolTip.delay: 600
                                    }
                                }
                                SessionRowMetadata { width: parent.width; items: model.row.metadata; look: browsingLook }
                            }
                            RowTapHandler {
                                onChosen: function (modifiers) {
                                    list.pointerChose = true
                                    list.forceActiveFocus(Qt.MouseFocusReason)
                                    vm.clickIndex(index, modifiers)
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
            SessionDetailView {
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
                    symbol: "list-bullet-rectangle"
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
