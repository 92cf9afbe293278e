import QtQuick
import QtQuick.Layouts

// One titled group of the settings form; a hidden section leaves no gap.
ColumnLayout {
    id: section
    property string title
    default property alias content: body.data
    readonly property SystemPalette systemPalette: SystemPalette {}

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
        color: Qt.rgba(section.systemPalette.base.r, section.systemPalette.base.g, section.systemPalette.base.b, 0.9)
        border.color: Qt.rgba(section.systemPalette.windowText.r, section.systemPalette.windowText.g,
                              section.systemPalette.windowText.b, 0.12)
        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 10
            spacing: 8
        }
    }
}
