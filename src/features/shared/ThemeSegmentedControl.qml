import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tallybrook

// A segmented picker: one segment per entry of `labels` (an optional icon
// source per entry in `icons`), the segment at `currentIndex` raised.
// `activated(index)` reports a press or a key; the owner writes currentIndex.
// The whole control is one Tab stop: Left/Right (Up/Down) move the choice,
// Home/End pick the first/last, as a tab bar does.
Control {
    id: control
    property var labels: []
    property var icons: []
    property int currentIndex: 0
    property int fontSize: Theme.captionSize
    signal activated(int index)

    // Tab reaches it; a click chooses without taking the focus.
    focusPolicy: Qt.TabFocus
    activeFocusOnTab: true
    padding: 2
    implicitHeight: 24
    implicitWidth: row.implicitWidth + leftPadding + rightPadding
    Accessible.role: Accessible.PageTabList

    Keys.onPressed: function (event) {
        const next = KeyboardRules.segmentForKey(event.key, control.currentIndex, control.labels.length)
        if (next < 0 || event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) {
            return
        }
        event.accepted = true
        if (next !== control.currentIndex) {
            control.activated(next)
        }
    }

    background: Rectangle {
        radius: 6
        color: Theme.segmentTrack
        FocusRing {
            shown: control.visualFocus
        }
    }

    contentItem: RowLayout {
        id: row
        spacing: 0
        Repeater {
            model: control.labels
            delegate: Rectangle {
                id: segment
                required property int index
                required property string modelData
                readonly property bool selected: index === control.currentIndex
                objectName: "segment-" + index
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitWidth: content.implicitWidth + 20
                radius: 5
                color: selected ? Theme.segmentSelected : "transparent"
                border.width: selected ? 1 : 0
                border.color: Theme.segmentSelectedBorder
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Accessible.selected: selected
                Row {
                    id: content
                    anchors.centerIn: parent
                    spacing: 5
                    Image {
                        visible: control.icons.length > segment.index && control.icons[segment.index] !== ""
                        source: visible ? control.icons[segment.index] : ""
                        cache: false
                        sourceSize.width: 14
                        sourceSize.height: 14
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: segment.modelData
                        textFormat: Text.PlainText
                        color: Theme.primary
                        font.pixelSize: control.fontSize
                        font.weight: segment.selected ? Font.DemiBold : Font.Normal
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: control.activated(segment.index)
                }
            }
        }
    }
}
