import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// One history-folder row: the stored folder of a kind, and the buttons that
// choose or forget it.
ColumnLayout {
    id: row
    property string kind: "codexHome"
    property bool required: false
    property bool showsClearButton: false
    property int refreshToken: 0
    signal folderChanged()

    readonly property var t: vm.texts
    Layout.fillWidth: true
    spacing: 6

    HistoryRootPickerModel {
        id: vm
        kind: row.kind
        required: row.required
        showsClearButton: row.showsClearButton
        refreshToken: row.refreshToken
        onFolderChanged: row.folderChanged()
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            SettingsText { text: row.t.title; Layout.fillWidth: true }
            Caption { text: row.t.help }
            // One line in its font's own line box: "未选择", drawn by a
            // fallback face, keeps the height a path has.
            LineText {
                objectName: "historyRootStatus"
                text: row.t.status
                font.pixelSize: 11
                font.family: "monospace"
                elide: Text.ElideMiddle
                color: Theme.primary
                opacity: vm.hasPath ? 1.0 : 0.62
                Layout.fillWidth: true
            }
        }
        Item { Layout.minimumWidth: 12 }
        PushButton {
            text: row.t.choose
            onClicked: vm.chooseFolder()
            Layout.alignment: Qt.AlignTop
        }
        PushButton {
            visible: vm.clearVisible
            text: row.t.clear
            onClicked: vm.clear()
            Layout.alignment: Qt.AlignTop
        }
    }
    SymbolText {
        visible: vm.showsRequiredWarning
        symbol: "exclamationmark.triangle.fill"
        text: row.t.requiredWarning
        color: Theme.orange
    }
    SettingsText {
        visible: vm.errorMessage !== ""
        text: vm.errorMessage
        caption: true
        color: Theme.red
        Layout.fillWidth: true
    }
}
