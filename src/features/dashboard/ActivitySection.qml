import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tallybrook
import "../shared"

// The strip of summary figures (the view model's cells, a tooltip on those
// that carry one) and the year-long token heatmap.
ThemePanel {
    id: section
    objectName: "activitySection"
    property var vm
    cornerRadius: 12
    padding: 14

    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            DashLabel {
                text: section.vm.texts.activityTitle
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
            Item {
                Layout.fillWidth: true
            }
        }

        Rectangle {
            objectName: "metricStrip"
            Layout.fillWidth: true
            implicitHeight: strip.implicitHeight + 16
            radius: 10
            color: Theme.alpha(Theme.secondary, 0.05)
            RowLayout {
                id: strip
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                Repeater {
                    model: section.vm.metrics
                    delegate: RowLayout {
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        Layout.preferredWidth: 100
                        spacing: 0
                        Rectangle {
                            visible: index > 0
                            implicitWidth: 1
                            implicitHeight: 34
                            color: Theme.alpha(Theme.secondary, 0.15)
                        }
                        Item {
                            objectName: "stripCell"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 100
                            implicitHeight: cellColumn.implicitHeight
                            ColumnLayout {
                                id: cellColumn
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 3
                                // A figure the user can select and copy, shrunk
                                // to its cell's width and kept on the baseline
                                // of its neighbours at full size.
                                FittedText {
                                    id: valueText
                                    objectName: "activityValue"
                                    Layout.fillWidth: true
                                    horizontalAlignment: TextEdit.AlignHCenter
                                    fullText: modelData.value
                                    maximumLines: 1
                                    font.weight: Font.DemiBold
                                    font.pixelSize: TextFit.fittingPixelSize(modelData.value, fullSize.font, width,
                                                                             Math.round(Theme.title3Size * 0.6))
                                    color: Theme.primary
                                    // Chinese drawn by a taller fallback face keeps
                                    // the line box of the value's own face too.
                                    readonly property var lineBox: TextFit.lineBox(text, font)
                                    topPadding: fullSize.ascent - fittedSize.ascent + lineBox.top
                                    bottomPadding: fullSize.descent - fittedSize.descent + lineBox.bottom
                                    FontMetrics {
                                        id: fullSize
                                        font.pixelSize: Theme.title3Size
                                        font.weight: Font.DemiBold
                                    }
                                    FontMetrics { id: fittedSize; font: valueText.font }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption2Size
                                    color: Theme.secondary
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: Math.round(Theme.caption2Size * 0.7)
                                    elide: Text.ElideRight
                                }
                            }
                            // Only a cell with a tooltip makes one.
                            Loader {
                                anchors.fill: parent
                                active: (modelData.help || "") !== ""
                                sourceComponent: HelpTip {
                                    text: modelData.help
                                }
                            }
                        }
                    }
                }
            }
        }

        DashLabel {
            visible: !section.vm.showHeatmap
            Layout.fillWidth: true
            text: section.vm.texts.noActivity
            font.pixelSize: Theme.captionSize
            color: Theme.tertiary
        }

        ColumnLayout {
            visible: section.vm.showHeatmap
            Layout.fillWidth: true
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                DashLabel {
                    text: section.vm.texts.heatmapTitle
                    font.pixelSize: Theme.subheadlineSize
                    font.weight: Font.DemiBold
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            ActivityHeatmap {
                Layout.fillWidth: true
                vm: section.vm
            }
        }
    }
}
