import QtQuick

// A segmented picker: one segment per label, the chosen one filled.
Rectangle {
    id: picker
    property var labels: []
    property int currentIndex: 0
    property BrowsingStyle look
    signal activated(int index)
    implicitWidth: segments.implicitWidth + 4
    implicitHeight: segments.implicitHeight + 4
    radius: 6
    color: look.wash(0.12)

    Row {
        id: segments
        anchors.centerIn: parent
        Repeater {
            model: picker.labels
            delegate: Rectangle {
                implicitWidth: label.implicitWidth + 20
                implicitHeight: label.implicitHeight + 8
                radius: 5
                color: index === picker.currentIndex ? look.background : "transparent"
                border.color: index === picker.currentIndex ? look.divider : "transparent"
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: modelData
                    textFormat: Text.PlainText
                    font.pixelSize: look.callout
                    color: look.primary
                }
                TapHandler { onTapped: picker.activated(index) }
            }
        }
    }
}
