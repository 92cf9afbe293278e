import QtQuick
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// The current five-hour billing block.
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
            MenuBarIcon { symbol: root.row.symbol || "circle"; size: 8; color: MenuBarStyle.roles[root.row.symbolColor || "secondary"] || MenuBarStyle.primary }
            Caption { text: root.row.stateText || ""; textStyle: "caption"; role: "primary"; font.weight: Font.Medium; wrapMode: TextEdit.NoWrap }
            Item { Layout.fillWidth: true }
            Caption { text: root.row.percentText || ""; textStyle: "caption"; role: root.row.progressColor || "green"; font.weight: Font.DemiBold; wrapMode: TextEdit.NoWrap }
        }
        LinearBar {
            Layout.fillWidth: true
            value: root.row.progress || 0
            tint: MenuBarStyle.roles[root.row.progressColor || "green"] || MenuBarStyle.primary
        }
        RowLayout {
            spacing: 4
            Layout.fillWidth: true
            Caption { text: root.row.costText || ""; role: "green"; font.weight: Font.DemiBold; wrapMode: TextEdit.NoWrap }
            Caption { visible: text !== ""; text: root.row.projectionText || ""; role: root.row.projectionColor || "green"; wrapMode: TextEdit.NoWrap }
            Caption { visible: text !== ""; text: root.row.timeLeftText || ""; wrapMode: TextEdit.NoWrap }
            Caption { visible: text !== ""; text: root.row.burnText || ""; wrapMode: TextEdit.NoWrap }
            Item { Layout.fillWidth: true }
            Caption { text: root.row.tokensText || ""; wrapMode: TextEdit.NoWrap }
        }
    }
}
