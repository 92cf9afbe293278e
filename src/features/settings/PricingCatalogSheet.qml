import QtQuick
import Tallybrook 1.0
import "../shared"
import QtQuick.Controls
import QtQuick.Layouts

// The read-only price catalogue: the rows it is handed, in their order.
Item {
    id: sheet
    property var catalog
    signal dismissed()

    implicitWidth: 760
    implicitHeight: 480
    readonly property var t: catalog ? catalog.texts : ({})
    readonly property var columnWidths: [0.40, 0.14, 0.16, 0.14, 0.16]

    Rectangle { anchors.fill: parent; color: Theme.windowBackground }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            ColumnLayout {
                spacing: 2
                SettingsText { text: sheet.t.title || ""; font.bold: true; font.pixelSize: 14 }
                SettingsText { text: sheet.t.subtitle || ""; caption: true; secondary: true }
            }
            Item { Layout.fillWidth: true }
            PushButton {
                text: sheet.t.done || ""
                highlighted: true
                onClicked: sheet.dismissed()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.3) }

        Row {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.topMargin: 6
            // The titles stand clear of the first row.
            Layout.bottomMargin: 6
            Repeater {
                model: [sheet.t.model, sheet.t.input, sheet.t.cached, sheet.t.output, sheet.t.cacheCreate]
                SettingsText {
                    required property int index
                    required property var modelData
                    width: (sheet.width - 24) * sheet.columnWidths[index]
                    text: modelData || ""
                    font.bold: true
                    caption: true
                    horizontalAlignment: index === 0 ? Text.AlignLeft : Text.AlignRight
                }
            }
        }

        ListView {
            id: table
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.catalog
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: line
                required property string displayName
                required property string input
                required property string cached
                required property string output
                required property string cacheCreate
                required property bool cacheCreateMissing
                required property string badge
                required property string badgeKind
                required property bool showsEditSymbol
                required property string editHelp
                width: table.width
                height: 26
                readonly property color badgeColour: badgeKind === "live" ? Theme.green
                                                   : badgeKind === "local" ? Theme.orange : Theme.secondary
                Row {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    Row {
                        width: (sheet.width - 24) * sheet.columnWidths[0]
                        spacing: 6
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            radius: 3
                            color: Qt.rgba(line.badgeColour.r, line.badgeColour.g, line.badgeColour.b, 0.15)
                            width: badgeText.implicitWidth + 10
                            height: badgeText.implicitHeight + 2
                            Text {
                                id: badgeText
                                anchors.centerIn: parent
                                text: line.badge
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                                font.family: "monospace"
                                font.weight: Font.Medium
                                color: line.badgeColour
                            }
                        }
                        SettingsText { text: line.displayName; wrapMode: TextEdit.NoWrap }
                        Image {
                            visible: line.showsEditSymbol
                            source: Theme.symbol("pencil.circle.fill", Theme.orange)
                            sourceSize: Qt.size(14, 14)
                            anchors.verticalCenter: parent.verticalCenter
                            ToolTip.visible: editHover.hovered
                            ToolTip.text: line.editHelp
                            HoverHandler { id: editHover }
                        }
                    }
                    Repeater {
                        model: [line.input, line.cached, line.output, line.cacheCreate]
                        SettingsText {
                            required property int index
                            required property string modelData
                            width: (sheet.width - 24) * sheet.columnWidths[index + 1]
                            horizontalAlignment: Text.AlignRight
                            text: modelData
                            font.family: "monospace"
                            // A missing price is the faintest label style, still legible.
                            color: index === 3 && line.cacheCreateMissing ? Theme.tertiary : Theme.primary
                        }
                    }
                }
            }
        }
    }
    Keys.onReturnPressed: sheet.dismissed()
}
