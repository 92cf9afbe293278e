import QtQuick
import QtQuick.Layouts

// A labelled row: the label leading, the control trailing.
RowLayout {
    id: row
    property string label
    default property alias control: trailing.data
    Layout.fillWidth: true
    spacing: 8
    SettingsText {
        text: row.label
        wrapMode: TextEdit.NoWrap
        Layout.alignment: Qt.AlignVCenter
    }
    Item { Layout.fillWidth: true }
    RowLayout {
        id: trailing
        spacing: 8
        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
    }
}
