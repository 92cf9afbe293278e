import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// The Codex card's quota rows, reset cards, spinner or notice.
ColumnLayout {
    id: root
    property var section: ({})
    spacing: 6

    // A back-off that holds polling, or a reading older than it should be.
    Caption {
        objectName: "codexStatusNote"
        Layout.fillWidth: true
        visible: (root.section.statusNote || "") !== ""
        text: root.section.statusNote || ""
        role: "tertiary"
    }
    // Counted, so that new content rebinds the rows instead of making them again.
    Repeater {
        model: root.section.rows ? root.section.rows.length : 0
        QuotaRow { Layout.fillWidth: true; row: (root.section.rows || [])[index] || ({}) }
    }
    ResetCreditsRow {
        Layout.fillWidth: true
        visible: root.section.resetCredits !== undefined
        row: root.section.resetCredits || ({})
    }
    Caption {
        objectName: "codexResetCreditsHint"
        visible: root.section.hint !== undefined
        Layout.fillWidth: true
        Layout.maximumHeight: visible ? 2 * MenuBarStyle.size("caption2") * 1.3 : 0
        clip: true
        text: root.section.hint ? root.section.hint.text : ""
        role: "tertiary"
        HelpTip { text: root.section.hint ? root.section.hint.help : "" }
    }
    Spinner {
        visible: root.section.spinner === true
    }
    Caption {
        Layout.fillWidth: true
        visible: (root.section.notice || "") !== ""
        text: root.section.notice || ""
        role: "tertiary"
    }
}
