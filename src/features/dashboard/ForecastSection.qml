import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tallybrook
import "../shared"

// Per-agent quota windows with their burn pace; cards side by side when
// their ideal widths fit, else stacked.
ThemePanel {
    id: section
    objectName: "forecastSection"
    property var vm
    cornerRadius: 12
    padding: 14

    component QuotaProgressRow: ColumnLayout {
        id: progressRow
        property var row
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            DashLabel {
                text: progressRow.row.title
                font.pixelSize: Theme.captionSize
                font.weight: Font.Medium
            }
            Item {
                Layout.fillWidth: true
            }
            DashLabel {
                text: progressRow.row.percentText
                font.pixelSize: Theme.captionSize
                font.weight: Font.DemiBold
                color: progressRow.row.alert ? Theme.red : Theme.primary
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitWidth: 200
            implicitHeight: 5
            radius: 2.5
            color: Theme.alpha(Theme.foreground, 0.1)
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, progressRow.row.fraction))
                height: parent.height
                radius: parent.radius
                color: progressRow.row.alert ? Theme.red : Theme.green
            }
        }
        DashLabel {
            text: progressRow.row.trailingText
            font.pixelSize: Theme.caption2Size
            color: progressRow.row.trailingIsEstimate ? Theme.red : Theme.secondary
        }
    }

    component ProviderForecastCard: Rectangle {
        id: card
        property var card
        radius: 10
        color: Theme.alpha(Theme.foreground, 0.035)
        border.color: Theme.alpha(Theme.foreground, 0.09)
        border.width: 0.5
        implicitWidth: cardColumn.implicitWidth + 28
        implicitHeight: cardColumn.implicitHeight + 28
        ColumnLayout {
            id: cardColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 10
            Item {
                id: cardHeader
                objectName: "forecastCardHeader"
                Layout.fillWidth: true
                implicitWidth: headerRow.implicitWidth
                implicitHeight: headerRow.implicitHeight
                HoverHandler {
                    id: headerHover
                }
                // The keys reach its help (the Claude card's models) too:
                // Tab comes to the header and shows it while there.
                activeFocusOnTab: card.card.tooltip !== ""
                FocusRing { shown: cardHeader.activeFocus; targetRadius: 4 }
                ToolTip.visible: (headerHover.hovered || cardHeader.activeFocus) && card.card.tooltip !== ""
                ToolTip.delay: 700
                ToolTip.text: card.card.tooltip
                RowLayout {
                    id: headerRow
                    anchors.fill: parent
                    spacing: 8
                    Rectangle {
                        implicitWidth: 10
                        implicitHeight: 10
                        radius: 3
                        color: card.card.accent
                    }
                    DashLabel {
                        text: card.card.label
                        font.pixelSize: Theme.subheadlineSize
                        font.weight: Font.DemiBold
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }
            DashLabel {
                visible: card.card.isEmpty
                Layout.fillWidth: true
                text: card.card.emptyText
                font.pixelSize: Theme.captionSize
                color: Theme.tertiary
                wrapMode: TextEdit.Wrap
            }
            ColumnLayout {
                visible: !card.card.isEmpty
                Layout.fillWidth: true
                spacing: 10
                Repeater {
                    model: card.card.rows
                    delegate: QuotaProgressRow {
                        required property var modelData
                        Layout.fillWidth: true
                        row: modelData
                    }
                }
                DashLabel {
                    visible: card.card.paceText !== ""
                    text: card.card.paceText
                    font.pixelSize: Theme.caption2Size
                    color: Theme.secondary
                }
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            DashLabel {
                text: section.vm.texts.forecastTitle
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
            Item {
                Layout.fillWidth: true
            }
        }
        GridLayout {
            id: cards
            objectName: "forecastCards"
            Layout.fillWidth: true
            readonly property real idealWidth: {
                var total = 0
                for (var i = 0; i < cardRepeater.count; ++i) {
                    var item = cardRepeater.itemAt(i)
                    if (item)
                        total += item.implicitWidth + (i > 0 ? 14 : 0)
                }
                return total
            }
            readonly property bool sideBySide: idealWidth <= width
            columns: sideBySide ? Math.max(1, cardRepeater.count) : 1
            rowSpacing: 14
            columnSpacing: 14
            Repeater {
                id: cardRepeater
                model: section.vm.forecastCards
                delegate: ProviderForecastCard {
                    required property var modelData
                    card: modelData
                    Layout.fillWidth: true
                    // Side by side the cards share the row equally, whatever
                    // their texts' natural widths (two empty cards included):
                    // equal preferred widths grow by equal shares. A constant:
                    // a size hint that follows the layout's own width changes
                    // the layout while it arranges, which Qt does not survive.
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                }
            }
        }
    }
}
