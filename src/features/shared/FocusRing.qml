import QtQuick
import Tallybrook

// The one keyboard focus indicator: the theme's ring just outside `target`,
// shown while it has focus from the keyboard (visualFocus), never after a
// click. Put it inside the control (or its background) it marks.
Rectangle {
    id: ring
    property Item target: parent
    // Whether the target shows it; a control's visualFocus by default.
    property bool shown: target && target.visualFocus === true
    property real targetRadius: 6
    readonly property real gap: 1
    visible: shown
    anchors.fill: target
    anchors.margins: -(Theme.focusRingWidth + gap)
    radius: targetRadius + Theme.focusRingWidth + gap
    color: "transparent"
    border.width: Theme.focusRingWidth
    border.color: Theme.focusRing
    z: 100
}
