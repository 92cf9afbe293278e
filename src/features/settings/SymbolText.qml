import QtQuick
import QtQuick.Layouts
import Tallybrook 1.0

// A caption led by one of our symbols, both in the line's colour (the orange
// warnings, the update line).
RowLayout {
    id: line
    property string symbol
    property alias text: label.text
    property color color: Theme.orange
    spacing: 5
    Layout.fillWidth: true

    Image {
        source: Theme.symbol(line.symbol, line.color)
        sourceSize: Qt.size(12, 12)
        Layout.preferredWidth: 12
        Layout.preferredHeight: 12
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
    }
    SettingsText {
        id: label
        caption: true
        color: line.color
        Layout.fillWidth: true
    }
}
