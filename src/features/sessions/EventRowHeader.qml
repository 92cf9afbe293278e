import QtQuick
import QtQuick.Layouts

// The column titles of the event table; the same grid as EventRow.
Item {
    id: header
    property var titles: ({})
    property BrowsingStyle look
    implicitHeight: grid.implicitHeight + 8
    implicitWidth: 422

    RowLayout {
        id: grid
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 10
        BrowsingText {
            Layout.preferredWidth: 76
            text: header.titles.time || ""
            textFormat: Text.PlainText
            font.pixelSize: look.caption2
            font.weight: Font.Medium
            color: look.tertiary
        }
        BrowsingText {
            Layout.preferredWidth: 150
            text: header.titles.model || ""
            textFormat: Text.PlainText
            font.pixelSize: look.caption2
            font.weight: Font.Medium
            color: look.tertiary
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
        BrowsingText {
            Layout.preferredWidth: 72
            horizontalAlignment: Text.AlignRight
            text: header.titles.tokens || ""
            textFormat: Text.PlainText
            font.pixelSize: look.caption2
            font.weight: Font.Medium
            color: look.tertiary
        }
        BrowsingText {
            Layout.preferredWidth: 64
            horizontalAlignment: Text.AlignRight
            text: header.titles.cost || ""
            textFormat: Text.PlainText
            font.pixelSize: look.caption2
            font.weight: Font.Medium
            color: look.tertiary
        }
    }
}
