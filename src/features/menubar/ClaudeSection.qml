import QtQuick
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// The Claude card's back-off notice, usage rows or fallback, and hint.
ColumnLayout {
    id: root
    property var section: ({})
    property string notice: ""
    readonly property var fallback: section.fallback || ({})
    spacing: 6

    RowLayout {
        visible: root.notice !== ""
        spacing: 4
        Layout.fillWidth: true
        MenuBarIcon { symbol: "clock.badge.exclamationmark"; size: 10; color: MenuBarStyle.tertiary }
        Caption { text: root.notice; role: "tertiary"; Layout.fillWidth: true }
    }

    // Usage case.
    ColumnLayout {
        visible: root.section.usage === true
        spacing: 6
        Layout.fillWidth: true
        RowLayout {
            visible: root.section.idleRow !== undefined
            spacing: 6
            Layout.fillWidth: true
            Layout.topMargin: 2
            Layout.bottomMargin: 2
            Caption { text: root.section.idleRow ? root.section.idleRow.title : ""; textStyle: "caption"; role: "tertiary"; font.weight: Font.Medium; wrapMode: TextEdit.NoWrap }
            Item { Layout.fillWidth: true }
            Caption { text: root.section.idleRow ? root.section.idleRow.text : ""; role: "tertiary"; wrapMode: TextEdit.NoWrap }
        }
        // Counted, so that new content rebinds the rows instead of making them again.
        Repeater {
            model: root.section.rows ? root.section.rows.length : 0
            QuotaRow { Layout.fillWidth: true; row: (root.section.rows || [])[index] || ({}) }
        }
    }

    // Fallback case.
    ColumnLayout {
        visible: root.section.usage === false
        spacing: 6
        Layout.fillWidth: true
        Claude5hRow {
            Layout.fillWidth: true
            visible: root.fallback.block !== undefined
            row: root.fallback.block || ({})
        }
        Caption {
            visible: (root.fallback.noBlockText || "") !== ""
            text: root.fallback.noBlockText || ""
            role: "tertiary"
        }
        RowLayout {
            visible: root.fallback.sevenDay !== undefined
            spacing: 4
            Layout.fillWidth: true
            Caption { text: root.fallback.sevenDay ? root.fallback.sevenDay.label : ""; role: "primary"; font.weight: Font.Medium; wrapMode: TextEdit.NoWrap }
            Item { Layout.fillWidth: true }
            Caption { text: root.fallback.sevenDay ? root.fallback.sevenDay.valueText : ""; role: "green"; font.weight: Font.DemiBold; wrapMode: TextEdit.NoWrap }
            Caption { text: root.fallback.sevenDay ? root.fallback.sevenDay.tokensText : ""; wrapMode: TextEdit.NoWrap }
        }
        Caption {
            visible: (root.fallback.noDataText || "") !== ""
            Layout.fillWidth: true
            text: root.fallback.noDataText || ""
            role: "tertiary"
        }
    }

    Caption {
        id: hintLine
        visible: root.section.hint !== undefined
        Layout.fillWidth: true
        Layout.maximumHeight: visible ? 2 * MenuBarStyle.size("caption2") * 1.3 : 0
        clip: true
        text: root.section.hint ? root.section.hint.text : ""
        role: "tertiary"
        HelpTip { text: root.section.hint ? root.section.hint.help : "" }
    }
}
