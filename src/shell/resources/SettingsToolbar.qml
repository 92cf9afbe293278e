import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook
import "../shared"
import "../mainwindow"

// The settings window's toolbar: the tab switch centred, the dashboard
// button at the trailing end. Texts and the selection come from settingsToolbar.
ToolBar {
    id: toolbar
    implicitHeight: 44

    background: Rectangle {
        color: Theme.windowBackground
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.alpha(Theme.foreground, 0.1)
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8

        Item { Layout.fillWidth: true }

        ThemeSegmentedControl {
            id: tabs
            objectName: "settingsTabs"
            Layout.preferredHeight: 28
            Accessible.name: settingsToolbar.tabsLabel
            fontSize: Theme.bodySize
            labels: [settingsToolbar.generalLabel, settingsToolbar.advancedLabel]
            currentIndex: settingsToolbar.selectedSegment
            onActivated: function (index) { settingsToolbar.tabChanged(index) }
        }

        Item { Layout.fillWidth: true }

        ToolbarButton {
            id: dashboardButton
            objectName: "openDashboardButton"
            text: settingsToolbar.dashboardLabel
            symbol: "chart.bar.xaxis"
            showsLabel: false
            Accessible.name: settingsToolbar.dashboardLabel
            // The button shows only a symbol: the keyboard's focus names it as the pointer does.
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: settingsToolbar.dashboardTooltip
            onClicked: settingsToolbar.openDashboardClicked()
        }
    }
}
