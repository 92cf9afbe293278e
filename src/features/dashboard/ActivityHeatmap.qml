import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tallybrook
import "../shared"

// One square per day, seven to a column, with month names below, a legend,
// and a bubble over the day under the pointer.
ColumnLayout {
    id: heatmap
    objectName: "activityHeatmap"
    property var vm
    readonly property real step: 17
    readonly property int columns: vm.heatmapColumns
    spacing: 6

    Item {
        Layout.fillWidth: true
        implicitHeight: gridColumn.implicitHeight
        implicitWidth: gridColumn.implicitWidth

        // Pulled up by 44 so the bubble over the top row has room to draw.
        Flickable {
            id: scroller
            objectName: "heatmapScroller"
            x: 0
            y: -44
            width: parent.width
            height: parent.height + 44
            contentWidth: gridColumn.implicitWidth
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            // Opens on the newest weeks and stays there as the width changes,
            // until the user scrolls back in time.
            property bool showsNewest: true
            readonly property real newestX: Math.max(0, contentWidth - width)
            onNewestXChanged: if (showsNewest) contentX = newestX
            Component.onCompleted: contentX = newestX
            onMovementEnded: showsNewest = contentX >= newestX - 1
            // A drag moves the days under a pointer that itself stays still:
            // the bubble of the day it was on goes until the pointer moves.
            onMovementStarted: heatmap.vm.leaveHeatmap()

            Item {
                y: 44
                width: gridColumn.implicitWidth
                height: gridColumn.implicitHeight

                Column {
                    id: gridColumn
                    spacing: 4
                    Item {
                        id: grid
                        objectName: "heatmapGrid"
                        width: heatmap.columns * heatmap.step
                        height: 7 * heatmap.step
                        Repeater {
                            model: heatmap.columns * 7
                            delegate: Rectangle {
                                required property int index
                                x: Math.floor(index / 7) * heatmap.step + 2
                                y: (index % 7) * heatmap.step + 2
                                width: 13
                                height: 13
                                radius: 2
                                color: heatmap.vm.heatmapColors[index] || "transparent"
                            }
                        }
                        // The keys reach the days as the pointer does: Tab
                        // comes to the newest day, the arrows walk the days
                        // (Left and Right a week), each showing its bubble,
                        // and the grid scrolls to the week the keys are on.
                        activeFocusOnTab: true
                        property int keyCell: -1
                        function showKeyCell(cell) {
                            keyCell = cell
                            if (cell < 0) {
                                heatmap.vm.leaveHeatmap()
                                return
                            }
                            heatmap.vm.showHeatmapCell(cell)
                            scroller.contentX = KeyboardRules.revealOffset(scroller.contentX, scroller.width, scroller.contentWidth,
                                                                                Math.floor(cell / 7) * heatmap.step, heatmap.step, 4)
                            scroller.showsNewest = scroller.contentX >= scroller.newestX - 1
                        }
                        onActiveFocusChanged: showKeyCell(activeFocus ? heatmap.vm.heatmapCellForKey(Qt.Key_End, -1) : -1)
                        Keys.onPressed: function (event) {
                            const next = heatmap.vm.heatmapCellForKey(event.key, keyCell)
                            if (next >= 0) {
                                showKeyCell(next)
                                event.accepted = true
                            }
                        }
                        Item {
                            objectName: "heatmapKeyCell"
                            visible: grid.activeFocus && grid.keyCell >= 0
                            x: Math.floor(grid.keyCell / 7) * heatmap.step + 2
                            y: (grid.keyCell % 7) * heatmap.step + 2
                            width: 13
                            height: 13
                            FocusRing { shown: true; targetRadius: 2 }
                        }
                        HoverHandler {
                            id: gridHover
                            onPointChanged: if (hovered) heatmap.vm.hoverHeatmap(point.position.x, point.position.y)
                            onHoveredChanged: if (!hovered) heatmap.vm.leaveHeatmap()
                        }
                    }
                    Item {
                        width: Math.max(1, heatmap.columns * heatmap.step)
                        height: 12
                        Repeater {
                            model: heatmap.vm.heatmapMonths
                            delegate: Text {
                                required property var modelData
                                x: modelData.x
                                text: modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption2Size
                                color: Theme.secondary
                            }
                        }
                    }
                }

                Item {
                    id: bubble
                    objectName: "heatmapBubble"
                    readonly property var info: heatmap.vm.heatmapBubble
                    visible: info.visible === true
                    width: bubbleColumn.implicitWidth + 16
                    height: bubbleColumn.implicitHeight + 8
                    // Inside what the scroll view shows: the newest weeks
                    // sit at its right edge, the oldest at its left.
                    x: heatmap.vm.heatmapBubbleX(info.anchorX || 0, width, scroller.contentX, scroller.width)
                    y: (info.anchorY || 0) - height
                    Rectangle {
                        x: 0
                        y: 1
                        width: parent.width
                        height: parent.height
                        radius: 4
                        color: Qt.rgba(0, 0, 0, 0.2)
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: Theme.alpha(Theme.materialBase, 0.96)
                    }
                    Column {
                        id: bubbleColumn
                        x: 8
                        y: 4
                        spacing: 2
                        Text {
                            text: bubble.info.date || ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.captionSize
                            font.weight: Font.Medium
                            color: Theme.primary
                        }
                        Text {
                            text: bubble.info.tokens || ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption2Size
                            color: Theme.secondary
                        }
                    }
                }
            }
        }
    }

    Row {
        spacing: 4
        Text {
            text: heatmap.vm.texts.less
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption2Size
            color: Theme.secondary
            anchors.verticalCenter: parent.verticalCenter
        }
        Repeater {
            model: heatmap.vm.heatmapLegend
            delegate: Rectangle {
                required property var modelData
                width: 13
                height: 13
                radius: 2
                color: modelData
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            text: heatmap.vm.texts.more
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption2Size
            color: Theme.secondary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
