import QtQuick
import QtQuick.Layouts
import Tallybrook 1.0

// One quota window; `row` comes from QuotaRow::toVariant.
Item {
    id: root
    property var row: ({})
    implicitHeight: column.implicitHeight + 4
    implicitWidth: column.implicitWidth

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 2 }
        spacing: 3

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            SelectableText {
                text: root.row.title || ""
                wrapMode: TextEdit.NoWrap
                font.pixelSize: MenuBarStyle.size("caption")
                font.weight: Font.Medium
                color: MenuBarStyle.roles[root.row.titleColor || "primary"] || MenuBarStyle.primary
            }
            Item { Layout.fillWidth: true }
            SelectableText {
                text: root.row.percentText || ""
                wrapMode: TextEdit.NoWrap
                font.pixelSize: MenuBarStyle.size("caption")
                font.weight: Font.DemiBold
                color: MenuBarStyle.roles[root.row.percentColor || root.row.bandColor || "red"] || MenuBarStyle.primary
            }
        }

        LinearBar {
            Layout.fillWidth: true
            value: root.row.progressValue || 0
            tint: MenuBarStyle.roles[root.row.bandColor || "red"] || MenuBarStyle.primary
            // A passed window's bar fades; its texts stay readable.
            opacity: root.row.opacity === undefined ? 1 : root.row.opacity
        }

        RowLayout {
            spacing: 4
            Layout.fillWidth: true
            SelectableText {
                text: root.row.resetText || ""
                wrapMode: TextEdit.NoWrap
                font.pixelSize: MenuBarStyle.size("caption2")
                color: MenuBarStyle.secondary
            }
            Item { Layout.fillWidth: true }
            SelectableText {
                visible: text !== ""
                text: root.row.trailingText || ""
                wrapMode: TextEdit.NoWrap
                font.pixelSize: MenuBarStyle.size("caption2")
                color: MenuBarStyle.roles[root.row.trailingColor || "secondary"] || MenuBarStyle.primary
            }
        }
    }

    HelpTip { text: root.row.tooltip || "" }
}
