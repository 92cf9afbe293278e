import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A segmented picker: one button per option, the current one checked.
RowLayout {
    id: picker
    property var options: []
    property int currentIndex: 0
    signal picked(int index)
    spacing: 0
    Layout.maximumWidth: 240

    Repeater {
        model: picker.options
        Button {
            required property int index
            required property string modelData
            text: modelData
            checkable: true
            checked: index === picker.currentIndex
            // Checked alone darkens the face, which reads as unselected on a dark theme.
            highlighted: checked
            onClicked: {
                picker.picked(index)
                checked = Qt.binding(function() { return index === picker.currentIndex })
            }
            Layout.fillWidth: true
        }
    }
}
