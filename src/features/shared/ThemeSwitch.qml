import QtQuick
import QtQuick.Controls
import Tallybrook 1.0
import "."

// The switch of every window: its track fills with the accent when on, and
// its knob stands 3:1 against the track in either state and appearance, so
// that an off switch never fades into its section.
Switch {
    id: control
    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 36
        implicitHeight: 20
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.accent : Theme.switchTrackOff
        opacity: control.enabled ? 1 : 0.4
        Rectangle {
            objectName: "switchKnob"
            width: 16
            height: 16
            radius: 8
            x: control.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.switchKnob
            Behavior on x {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: 120 }
            }
        }
    }
    FocusRing {}
}
