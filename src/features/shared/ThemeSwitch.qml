import QtQuick
import QtQuick.Controls
import Tallybrook 1.0
import "."

// The switch of every window: its track fills with the accent when on, and
// its knob stands 3:1 against the track in either state and appearance, so
// that an off switch never fades into its section.
//
// Disabled, the track and the knob each mix part of the way towards the
// card they sit on, as opaque colours: the switch fades into its section
// yet its knob still stands apart from the track, so on and off read. (An
// opacity on the whole track would fade the knob into the track with it.)
Switch {
    id: control
    readonly property color trackColor: control.checked ? Theme.accent : Theme.switchTrackOff
    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 36
        implicitHeight: 20
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.enabled ? control.trackColor
                               : Qt.tint(control.trackColor, Theme.alpha(Theme.materialBase, 0.3))
        Rectangle {
            objectName: "switchKnob"
            width: 16
            height: 16
            radius: 8
            x: control.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            color: control.enabled ? Theme.switchKnob
                                   : Qt.tint(Theme.switchKnob, Theme.alpha(Theme.materialBase, 0.5))
            Behavior on x {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: 120 }
            }
        }
    }
    FocusRing {}
}
