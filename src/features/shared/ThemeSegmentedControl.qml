import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tallybrook

// A segmented picker: one segment per entry of `labels` (an optional icon
// source per entry in `icons`), the segment at `currentIndex` raised.
// `activated(index)` reports a press; the owner writes currentIndex.
Rectangle {
    id: control
    property var labels: []
    property var icons: []
    property int currentIndex: 0
    property int fontSize: Theme.captionSize
    signal activated(int index)

    implicitHeight: 24
    implicitWidth: row.implicitWidth + 4
    radius: 6
    color: Theme.alpha(Theme.foreground, Theme.dark ? 0.12 : 0.07)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 2
        spacing: 0
        Repeater {
            model: control.labels
            delegate: Rectangle {
                required property int index
                required property string modelData
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitWidth: content.implicitWidth + 20
                radius: 5
                color: index === control.currentIndex ? (Theme.dark ? Qt.rgba(1, 1, 1, 0.14) : "white") : "transparent"
                border.width: index === control.currentIndex && !Theme.dark ? 0.5 : 0
                border.color: Theme.alpha(Theme.foreground, 0.12)
                Row {
                    id: content
                    anchors.centerIn: parent
                    spacing: 5
                    Image {
                        visible: control.icons.length > parent.parent.index && control.icons[parent.parent.index] !== ""
                        source: visible ? control.icons[parent.parent.index] : ""
                        cache: false
                        sourceSize.width: 14
                        sourceSize.height: 14
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: modelData
                        textFormat: Text.PlainText
                        color: Theme.primary
                        font.pixelSize: control.fontSize
                        font.weight: index === control.currentIndex ? Font.DemiBold : Font.Normal
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: control.activated(parent.index)
                }
            }
        }
    }
}
