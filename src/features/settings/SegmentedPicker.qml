import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// A segmented picker: one button per option, the current one checked.
// Tab reaches each option; Left/Right/Home/End pick and move along the row.
RowLayout {
    id: picker
    property var options: []
    property int currentIndex: 0
    signal picked(int index)
    spacing: 0
    Layout.maximumWidth: 240

    Repeater {
        id: buttons
        model: picker.options
        PushButton {
            required property int index
            required property string modelData
            text: modelData
            checkable: true
            checked: index === picker.currentIndex
            // The chosen option is filled with the accent: checked alone only
            // tints the face, too faintly to tell it from the others.
            highlighted: checked
            onClicked: {
                picker.picked(index)
                checked = Qt.binding(function() { return index === picker.currentIndex })
            }
            Layout.fillWidth: true
            Keys.onPressed: function (event) {
                const next = KeyboardRules.segmentForKey(event.key, index, picker.options.length)
                if (next < 0 || next === index) {
                    return
                }
                event.accepted = true
                picker.picked(next)
                const target = buttons.itemAt(next)
                if (target) {
                    target.forceActiveFocus(Qt.TabFocusReason)
                }
            }
        }
    }
}
