import QtQuick
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// One provider's card: a summary of its usage history and its quota section.
Rectangle {
    id: root
    property var card: ({})
    property string claudeNotice: ""
    readonly property var tail: root.card.tail || ({})

    radius: 10
    readonly property color accentColor: MenuBarStyle.roles[root.card.accent || "blue"] || MenuBarStyle.primary
    color: Qt.rgba(accentColor.r, accentColor.g, accentColor.b, 0.08)
    implicitHeight: column.implicitHeight + 24

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                Rectangle { width: 7; height: 7; radius: 3.5; color: MenuBarStyle.roles[root.card.accent || "blue"] || MenuBarStyle.primary }
                Caption { text: root.card.label || ""; textStyle: "subheadline"; role: "primary"; font.weight: Font.DemiBold; wrapMode: TextEdit.NoWrap }
            }
            Item { Layout.fillWidth: true }
            Caption {
                text: root.card.sessionText || ""
                role: root.card.sessionColor || "secondary"
                wrapMode: TextEdit.NoWrap
                HelpTip { text: root.card.sessionHelp || "" }
            }
        }

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Caption {
                text: root.card.windowLabel || ""
                HelpTip { text: root.card.help || "" }
            }
            RowLayout {
                spacing: 6
                Caption {
                    text: root.card.valueText || ""
                    textStyle: "title2"
                    role: root.card.valueColor || "primary"
                    font.weight: Font.Bold
                    wrapMode: TextEdit.NoWrap
                    HelpTip { text: root.card.help || "" }
                }
                Caption {
                    visible: root.card.hasData === true
                    text: root.card.tokenText || ""
                    textStyle: "title2"
                    role: "primary"
                    font.weight: Font.Bold
                    wrapMode: TextEdit.NoWrap
                    HelpTip { text: root.card.help || "" }
                }
            }
        }

        CodexSection {
            Layout.fillWidth: true
            visible: root.tail.kind === "codex"
            section: root.tail.kind === "codex" ? root.tail : ({})
        }
        ClaudeSection {
            Layout.fillWidth: true
            visible: root.tail.kind === "claude"
            section: root.tail.kind === "claude" ? root.tail : ({})
            notice: root.claudeNotice
        }
    }
}
