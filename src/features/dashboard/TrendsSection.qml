import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtCharts
import Tallybrook
import "../shared"

// Stacked daily token bars by tool or by the top models, with a day
// tooltip, a legend with shares and the dollar statline.
ThemePanel {
    id: section
    objectName: "trendsSection"
    property var vm
    cornerRadius: 12
    padding: 14

    contentItem: ColumnLayout {
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            DashLabel {
                text: section.vm.texts.trendsTitle
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
            Item {
                Layout.fillWidth: true
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            ThemeSegmentedControl {
                objectName: "trendStack"
                Layout.preferredWidth: 180
                labels: section.vm.stackLabels
                currentIndex: section.vm.stackIndex
                onActivated: function (index) { section.vm.setStack(index) }
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 8
            }
            Row {
                objectName: "trendRanges"
                spacing: 4
                // One button per range, kept while only the choice moves: a
                // new list of buttons rebuilt them under the focused one,
                // which then lost the keyboard.
                Repeater {
                    model: section.vm.rangeButtons.length
                    delegate: AbstractButton {
                        required property int index
                        readonly property var modelData: section.vm.rangeButtons[index] || ({})
                        objectName: "trendRange" + index
                        readonly property bool selected: modelData.selected === true
                        implicitWidth: rangeLabel.implicitWidth + 20
                        implicitHeight: rangeLabel.implicitHeight + 10
                        background: Rectangle {
                            radius: 6
                            color: modelData.selected ? Theme.alpha(Theme.foreground, 0.10) : "transparent"
                        }
                        contentItem: Text {
                            id: rangeLabel
                            text: modelData.label
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: Theme.captionSize
                            font.weight: modelData.selected ? Font.DemiBold : Font.Normal
                            color: modelData.selected ? Theme.primary : Theme.secondary
                        }
                        onClicked: section.vm.setRange(index)
                        Accessible.name: modelData.label
                        FocusRing {}
                        // Return and Enter press it too, as Space does.
                        Keys.onPressed: function (event) {
                            if (KeyboardRules.pressesButton(event.key)) {
                                clicked()
                                event.accepted = true
                            }
                        }
                    }
                }
            }
        }

        DashLabel {
            visible: !section.vm.trendsHasContent
            Layout.fillWidth: true
            Layout.minimumHeight: 260
            horizontalAlignment: TextEdit.AlignHCenter
            verticalAlignment: TextEdit.AlignVCenter
            text: section.vm.texts.noData
            font.pixelSize: Theme.captionSize
            color: Theme.tertiary
        }

        Item {
            id: chartArea
            objectName: "trendDays"
            visible: section.vm.trendsHasContent
            Layout.fillWidth: true
            Layout.preferredHeight: 330
            z: 5
            // The keys reach the days as the pointer does: Tab comes to the
            // chart on its newest day, Left and Right (Home, End) walk the
            // days, each showing its tooltip; leaving the chart hides it.
            activeFocusOnTab: true
            readonly property int keyDay: section.vm.trendTooltip.visible === true ? section.vm.trendTooltip.dayIndex : -1
            onActiveFocusChanged: section.vm.selectTrendDay(activeFocus ? section.vm.trendDayCount - 1 : -1)
            Keys.onPressed: function (event) {
                if (event.key === Qt.Key_Up || event.key === Qt.Key_Down)
                    return
                const next = KeyboardRules.segmentForKey(event.key, keyDay, section.vm.trendDayCount)
                if (next >= 0) {
                    section.vm.selectTrendDay(next)
                    event.accepted = true
                }
            }
            FocusRing {
                shown: chartArea.activeFocus
                targetRadius: 4
            }

            ChartView {
                id: chart
                objectName: "trendChart"
                // The theme first: it resets the colours set after it.
                theme: Theme.dark ? ChartView.ChartThemeDark : ChartView.ChartThemeLight
                anchors.fill: parent
                legend.visible: false
                backgroundColor: "transparent"
                plotAreaColor: "transparent"
                backgroundRoundness: 0
                antialiasing: true
                margins.top: 0
                margins.bottom: 0
                margins.left: 0
                margins.right: 0

                CategoryAxis {
                    id: xAxis
                    labelsPosition: CategoryAxis.AxisLabelsPositionOnValue
                    labelsColor: Theme.secondary
                    labelsFont.pixelSize: Theme.caption2Size
                    gridLineColor: Theme.alpha(Theme.foreground, 0.08)
                    color: Theme.alpha(Theme.foreground, 0.15)
                    lineVisible: false
                }
                CategoryAxis {
                    id: yAxis
                    labelsPosition: CategoryAxis.AxisLabelsPositionOnValue
                    labelsColor: Theme.secondary
                    labelsFont.pixelSize: Theme.caption2Size
                    gridLineColor: Theme.alpha(Theme.foreground, 0.08)
                    lineVisible: false
                }
                StackedBarSeries {
                    id: series
                    axisX: xAxis
                    axisY: yAxis
                    barWidth: 0.75
                }

                function refill() {
                    // After the theme, which paints its own plot area.
                    chart.backgroundColor = "transparent"
                    chart.plotAreaColor = "transparent"
                    section.vm.fillTrendChart(series, xAxis, yAxis)
                }
                Connections {
                    target: Theme
                    function onAppearanceChanged() { Qt.callLater(chart.refill) }
                }
                Component.onCompleted: refill()
                Connections {
                    target: section.vm
                    function onTrendsChanged() { chart.refill() }
                }

                HoverHandler {
                    id: chartHover
                    onPointChanged: {
                        if (!hovered)
                            return
                        var p = point.position
                        var area = chart.plotArea
                        if (p.x < area.x || p.x > area.x + area.width) {
                            section.vm.selectTrendDay(-1)
                            return
                        }
                        var value = chart.mapToValue(p, series)
                        section.vm.selectTrendDay(Math.round(value.x))
                    }
                    onHoveredChanged: if (!hovered) section.vm.selectTrendDay(-1)
                }
            }

            // The rule over the chosen day, with the tooltip at its top end.
            Item {
                id: selectionLayer
                anchors.fill: parent
                readonly property var tip: section.vm.trendTooltip
                visible: tip.visible === true
                readonly property real ruleX: {
                    if (!visible)
                        return 0
                    var area = chart.plotArea
                    return chart.mapToPosition(Qt.point(tip.dayIndex, 0), series).x + 0 * area.width
                }
                Rectangle {
                    x: selectionLayer.ruleX
                    y: chart.plotArea.y
                    width: 1
                    height: chart.plotArea.height
                    color: Theme.alpha(Theme.foreground, 0.22)
                }
                Item {
                    id: tooltip
                    objectName: "trendTooltip"
                    width: tipColumn.implicitWidth + 18
                    height: tipColumn.implicitHeight + 14
                    // Beside the rule at the plot's top, inside the card:
                    // above the plot it covered the range buttons, and
                    // near the top of the page it slid under the toolbar.
                    x: section.vm.trendTooltipX(selectionLayer.ruleX, width, selectionLayer.width)
                    y: chart.plotArea.y
                    Rectangle {
                        x: 0
                        y: 2
                        width: parent.width
                        height: parent.height
                        radius: 8
                        color: Qt.rgba(0, 0, 0, 0.18)
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: Theme.alpha(Theme.materialBase, 0.96)
                        border.color: Theme.alpha(Theme.foreground, 0.08)
                        border.width: 0.5
                    }
                    ColumnLayout {
                        id: tipColumn
                        x: 9
                        y: 7
                        spacing: 5
                        Text {
                            text: selectionLayer.tip.date || ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.captionSize
                            font.weight: Font.DemiBold
                            color: Theme.primary
                        }
                        Text {
                            text: selectionLayer.tip.total || ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.calloutSize
                            font.weight: Font.DemiBold
                            color: Theme.primary
                        }
                        Repeater {
                            model: selectionLayer.tip.rows || []
                            delegate: RowLayout {
                                required property var modelData
                                spacing: 6
                                Layout.fillWidth: true
                                Rectangle {
                                    implicitWidth: 8
                                    implicitHeight: 8
                                    radius: 2
                                    color: modelData.color
                                }
                                Text {
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption2Size
                                    color: Theme.secondary
                                }
                                Item {
                                    Layout.fillWidth: true
                                    Layout.minimumWidth: 12
                                }
                                Text {
                                    text: modelData.tokens
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption2Size
                                    color: Theme.secondary
                                }
                            }
                        }
                    }
                }
            }
        }

        ColumnLayout {
            visible: section.vm.trendsHasContent
            Layout.fillWidth: true
            spacing: 2
            Repeater {
                model: section.vm.legendRows
                delegate: Rectangle {
                    required property var modelData
                    Layout.fillWidth: true
                    implicitHeight: legendRow.implicitHeight + 6
                    radius: 6
                    color: Theme.alpha(Theme.foreground, 0.025)
                    RowLayout {
                        id: legendRow
                        x: 6
                        y: 3
                        width: parent.width - 12
                        spacing: 10
                        Rectangle {
                            implicitWidth: 10
                            implicitHeight: 10
                            radius: 3
                            color: modelData.color
                        }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font.pixelSize: Theme.captionSize
                            color: Theme.primary
                        }
                        DashLabel {
                            text: modelData.tokens
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondary
                        }
                        DashLabel {
                            Layout.preferredWidth: 54
                            horizontalAlignment: TextEdit.AlignRight
                            text: modelData.percent
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondary
                        }
                    }
                }
            }
        }

        RowLayout {
            visible: section.vm.trendsHasContent
            Layout.fillWidth: true
            DashLabel {
                objectName: "trendStatline"
                text: section.vm.trendStatline
                font.pixelSize: Theme.calloutSize
                color: Theme.secondary
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
