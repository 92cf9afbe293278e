import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// The "menubar-help" window: why the tray icon may be missing and how to
// bring it back. Texts and the re-check result come from MenuBarHelpModel.
Item {
    id: root
    readonly property var content: helpModel.content

    implicitWidth: 440
    implicitHeight: stack.implicitHeight + 40
    width: 440

    MenuBarHelpModel {
        id: helpModel
        environment: typeof appEnvironment === "undefined" ? null : appEnvironment
    }

    Rectangle {
        anchors.fill: parent
        color: MenuBarStyle.background
    }

    ColumnLayout {
        id: stack
        x: 20
        y: 20
        width: 400
        spacing: 16

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                MenuBarIcon { symbol: "menubar.rectangle"; size: 18; color: MenuBarStyle.primary }
                Caption { text: root.content.title || ""; textStyle: "title3"; role: "primary"; font.weight: Font.DemiBold; Layout.fillWidth: true }
            }
            Caption { text: root.content.cause || ""; textStyle: "callout"; Layout.fillWidth: true }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: MenuBarStyle.separator }
        Caption { text: root.content.heading || ""; textStyle: "headline"; role: "primary"; font.weight: Font.DemiBold; Layout.fillWidth: true }
        ColumnLayout {
            spacing: 10
            Layout.fillWidth: true
            Repeater {
                model: root.content.steps || []
                RowLayout {
                    spacing: 10
                    Layout.fillWidth: true
                    Item {
                        implicitWidth: 22
                        implicitHeight: 16
                        Layout.alignment: Qt.AlignTop
                        MenuBarIcon { anchors.centerIn: parent; symbol: modelData.symbol; size: 15; color: MenuBarStyle.roles.accent }
                    }
                    Caption { text: modelData.text; textStyle: "body"; role: "primary"; Layout.fillWidth: true; Layout.alignment: Qt.AlignTop }
                }
            }
        }
        RowLayout {
            objectName: "recheckResult"
            visible: root.content.showResult === true
            spacing: 5
            Layout.fillWidth: true
            MenuBarIcon {
                visible: (root.content.resultSymbol || "") !== ""
                symbol: root.content.resultSymbol || ""
                size: 14
                color: MenuBarStyle.color(root.content.resultColor || "green")
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
            }
            Caption {
                Layout.fillWidth: true
                text: root.content.resultText || ""
                textStyle: "callout"
                role: root.content.resultColor || "orange"
                font.weight: Font.Medium
            }
        }
        Caption { text: root.content.taskbarNote || ""; textStyle: "caption"; Layout.fillWidth: true }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: MenuBarStyle.separator }
        RowLayout {
            Layout.fillWidth: true
            MenuBarButton { objectName: "recheckButton"; text: root.content.recheckLabel || ""; onClicked: helpModel.recheck() }
            Item { Layout.fillWidth: true }
            MenuBarButton { objectName: "helpDashboardButton"; text: root.content.dashboardLabel || ""; onClicked: helpModel.openDashboard() }
            MenuBarButton {
                id: gotIt
                objectName: "gotItButton"
                text: root.content.gotItLabel || ""
                highlighted: true
                onClicked: helpModel.gotIt()
            }
        }
    }

    // Return presses "Got it", the default button, while no button has the
    // focus (a focused one takes Return itself); Escape closes the window too.
    Shortcut { sequences: ["Return", "Enter", "Escape"]; onActivated: helpModel.gotIt() }
}
