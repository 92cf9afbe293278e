import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../sessions"

// The History tab: the days with usage, newest first, and the chosen day's
// detail. Made anew by the main window on a tab switch, a filter change or
// Reload.
Item {
    id: root
    property alias viewModel: vm

    BrowsingStyle { id: style; windowColor: root.palette.window }

    HistoryViewModel {
        id: vm
        environment: typeof appEnvironment !== "undefined" ? appEnvironment : null
        settings: typeof settingsStore !== "undefined" ? settingsStore : null
        localization: typeof localization !== "undefined" ? localization : null
    }
    Component.onCompleted: vm.start()

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        Rectangle {
            SplitView.minimumWidth: 240
            SplitView.preferredWidth: 280
            color: style.sidebar

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    Text {
                        text: vm.title
                        textFormat: Text.PlainText
                        font.pixelSize: style.headline
                        font.bold: true
                        color: style.primary
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        text: vm.countText
                        textFormat: Text.PlainText
                        font.pixelSize: style.caption
                        color: style.secondary
                    }
                }

                Rectangle { Layout.fillWidth: true; height: 1; color: style.divider }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    BusyIndicator {
                        anchors.centerIn: parent
                        running: visible
                        visible: vm.sidebarMode === "loading"
                    }
                    Text {
                        visible: vm.sidebarMode === "error"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 11
                        text: vm.listError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: style.caption
                        color: style.red
                    }
                    Text {
                        visible: vm.sidebarMode === "empty"
                        anchors.centerIn: parent
                        text: vm.emptyText
                        textFormat: Text.PlainText
                        font.pixelSize: style.body
                        color: style.secondary
                    }
                    ListView {
                        objectName: "dayList"
                        visible: vm.sidebarMode === "list"
                        anchors.fill: parent
                        anchors.margins: 8
                        clip: true
                        model: vm.days
                        currentIndex: vm.selectedIndex
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {}
                        delegate: Rectangle {
                            width: ListView.view.width
                            implicitHeight: dayColumn.implicitHeight + 12
                            radius: 6
                            color: index === vm.selectedIndex ? style.selection : "transparent"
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
                                    Text {
                                        text: model.row.date
                                        textFormat: Text.PlainText
                                        font.pixelSize: style.body
                                        font.weight: Font.Medium
                                        color: style.primary
                                    }
                                    Item { Layout.fillWidth: true }
                                    Text {
                                        text: model.row.value
                                        textFormat: Text.PlainText
                                        font.pixelSize: style.caption
                                        color: style.green
                                    }
                                }
                                Row {
                                    spacing: 10
                                    Repeater {
                                        model: [["number", model.row.tokens], ["list-bullet-rectangle", model.row.sessions],
                                                ["circle-dotted", model.row.events]]
                                        delegate: Row {
                                            spacing: 3
                                            BrowsingIcon { symbol: modelData[0]; size: 10; color: style.secondary; anchors.verticalCenter: parent.verticalCenter }
                                            Text {
                                                text: modelData[1]
                                                textFormat: Text.PlainText
                                                font.pixelSize: style.caption2
                                                color: style.secondary
                                            }
                                        }
                                    }
                                }
                            }
                            TapHandler { onTapped: vm.selectIndex(index) }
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
            Text {
                visible: vm.detailMode === "error"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 40)
                text: vm.detailError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: style.caption
                color: style.red
            }
            DayDetailView {
                anchors.fill: parent
                visible: vm.detailMode === "detail"
                detail: vm.detail
                style: style
            }
            Column {
                visible: vm.detailMode === "placeholder"
                anchors.centerIn: parent
                spacing: 8
                BrowsingIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "calendar"
                    size: style.largeTitle
                    color: style.secondary
                }
                Text {
                    text: vm.placeholderText
                    textFormat: Text.PlainText
                    font.pixelSize: style.body
                    color: style.secondary
                }
            }
        }
    }
}
