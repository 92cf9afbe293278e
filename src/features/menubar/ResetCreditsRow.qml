import QtQuick
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// Reset cards: how many there are and when the next expires.
Item {
    id: root
    property var row: ({})
    implicitHeight: column.implicitHeight + 4

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 2 }
        spacing: 3
        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            Caption { text: root.row.title || ""; textStyle: "caption"; role: "primary"; font.weight: Font.Medium; wrapMode: TextEdit.NoWrap }
            Item { Layout.fillWidth: true }
            Caption { text: root.row.countText || ""; textStyle: "caption"; role: root.row.countColor || "secondary"; font.weight: Font.DemiBold; wrapMode: TextEdit.NoWrap }
        }
        RowLayout {
            spacing: 4
            Layout.fillWidth: true
            MenuBarIcon { symbol: "arrow.counterclockwise.circle"; size: 10; color: MenuBarStyle.secondary }
            Caption { text: root.row.detailText || ""; Layout.fillWidth: true }
        }
    }
    HelpTip { text: root.row.help || "" }
}
