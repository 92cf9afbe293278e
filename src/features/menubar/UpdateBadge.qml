import QtQuick
import QtQuick.Controls
import Tallybrook 1.0
import "../shared"

// The waiting update: a bare orange symbol in the popover header ("menu"),
// an icon-only button in a toolbar ("toolbar"). `badge` comes from the view
// model; pressing it asks the update controller to install.
AbstractButton {
    id: button
    property var badge: ({})
    property string badgeStyle: "menu"
    signal install()

    implicitWidth: badgeStyle === "menu" ? 18 : 28
    implicitHeight: badgeStyle === "menu" ? 18 : 28
    Accessible.name: badge.accessibleName || ""
    onClicked: install()
    // Return and Enter press it too, as Space does, before any Return
    // shortcut of its window (a dialog's default button applies only while
    // no button has the focus).
    Keys.onShortcutOverride: function (event) { event.accepted = KeyboardRules.pressesButton(event.key) }
    Keys.onPressed: function (event) {
        if (KeyboardRules.pressesButton(event.key)) {
            button.clicked()
            event.accepted = true
        }
    }

    background: Rectangle {
        visible: button.badgeStyle === "toolbar"
        radius: 5
        color: button.hovered ? MenuBarStyle.track : "transparent"
    }
    contentItem: Item {
        MenuBarIcon {
            anchors.centerIn: parent
            symbol: button.badge.symbol || "arrow.down.circle.fill"
            size: button.badgeStyle === "menu" ? 16 : 18
            color: MenuBarStyle.roles[button.badge.color || "orange"] || MenuBarStyle.primary
            opacity: button.pressed ? 0.7 : 1
        }
    }
    HelpTip { text: button.badge.help || "" }
    FocusRing { targetRadius: 5 }
}
