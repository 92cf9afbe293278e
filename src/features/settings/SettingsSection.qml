import QtQuick
import Tallybrook 1.0
import QtQuick.Layouts

// One titled group of the settings form; a hidden section leaves no gap.
ColumnLayout {
    id: section
    property string title
    default property alias content: body.data

    Layout.fillWidth: true
    spacing: 6

    SettingsText {
        text: section.title
        font.bold: true
        font.pixelSize: 13
        Layout.fillWidth: true
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 20
        radius: 6
        color: Theme.panelFill
        border.color: Theme.panelBorder
        border.width: Theme.panelBorderWidth
        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 10
            spacing: 8
        }
    }
}
