import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tallybrook
import "../shared"

// The top models and the tools by 30-day tokens, and the spend insight.
ThemePanel {
    id: section
    objectName: "compositionSection"
    property var vm
    readonly property var info: vm.composition
    cornerRadius: 12
    padding: 14

    component BreakdownBarColumn: ColumnLayout {
        id: barColumn
        property string title
        property var rows: []
        spacing: 8
        DashLabel {
            text: barColumn.title
            font.pixelSize: Theme.subheadlineSize
            font.weight: Font.DemiBold
            color: Theme.secondary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 7
            Repeater {
                model: barColumn.rows
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 12
                    Row {
                        Layout.preferredWidth: 128
                        Layout.maximumWidth: 128
                        spacing: 7
                        Rectangle {
                            width: 10
                            height: 10
                            radius: 3
                            color: modelData.color
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            objectName: "compositionLabel"
                            width: 128 - 17
                            text: modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font.pixelSize: Theme.captionSize
                            font.weight: Font.Medium
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                            // A name cut in its middle reads whole under the pointer.
                            HoverHandler { id: labelHover }
                            ToolTip.visible: labelHover.hovered && truncated
                            ToolTip.text: text
                            ToolTip.delay: 500
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitWidth: 120
                        implicitHeight: 4
                        radius: 2
                        color: Theme.alpha(Theme.foreground, 0.06)
                        Rectangle {
                            width: Math.max(2, parent.width * modelData.fractionOfMax)
                            height: parent.height
                            radius: 2
                            color: modelData.color
                        }
                    }
                    DashLabel {
                        Layout.preferredWidth: 64
                        horizontalAlignment: TextEdit.AlignRight
                        text: modelData.value
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondary
                    }
                    DashLabel {
                        Layout.preferredWidth: 52
                        horizontalAlignment: TextEdit.AlignRight
                        text: modelData.percent
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondary
                    }
                }
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            DashLabel {
                text: section.vm.texts.compositionTitle
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
            Item {
                Layout.fillWidth: true
            }
        }

        DashLabel {
            visible: section.info.empty
            Layout.fillWidth: true
            text: section.vm.texts.noSpend
            font.pixelSize: Theme.captionSize
            color: Theme.tertiary
        }

        GridLayout {
            id: columnsGrid
            objectName: "compositionColumns"
            visible: !section.info.empty
            Layout.fillWidth: true
            readonly property real idealWidth: models.implicitWidth + (tools.visible ? 36 + tools.implicitWidth : 0)
            readonly property bool sideBySide: idealWidth <= width
            columns: tools.visible && sideBySide ? 2 : 1
            columnSpacing: 36
            rowSpacing: 18
            BreakdownBarColumn {
                id: models
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                title: section.vm.texts.topModelsTitle
                rows: section.info.modelRows
            }
            BreakdownBarColumn {
                id: tools
                visible: section.info.showProviderBreakdown
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                title: section.vm.texts.byToolTitle
                rows: section.info.providerRows
            }
        }

        DashLabel {
            objectName: "compositionInsight"
            visible: section.info.insight !== ""
            Layout.fillWidth: true
            text: section.info.insight
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
            wrapMode: TextEdit.Wrap
        }
    }
}
