import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The settings window's toolbar: the tab switch centred, the dashboard
// button at the trailing end. Texts and the selection come from settingsToolbar.
ToolBar {
    id: toolbar
    implicitHeight: 44

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8

        Item { Layout.fillWidth: true }

        Row {
            id: tabs
            Accessible.name: settingsToolbar.tabsLabel
            Repeater {
                model: [settingsToolbar.generalLabel, settingsToolbar.advancedLabel]
                delegate: Button {
                    required property int index
                    required property string modelData
                    text: modelData
                    checkable: true
                    checked: settingsToolbar.selectedSegment === index
                    onClicked: settingsToolbar.tabChanged(index)
                }
            }
        }

        Item { Layout.fillWidth: true }

        ToolButton {
            id: dashboardButton
            objectName: "openDashboardButton"
            text: settingsToolbar.dashboardLabel
            icon.source: "qrc:/Tallybrook/shared/icons/chart.bar.xaxis.svg"
            display: AbstractButton.IconOnly
            Accessible.name: settingsToolbar.dashboardLabel
            ToolTip.visible: hovered
            ToolTip.text: settingsToolbar.dashboardTooltip
            onClicked: settingsToolbar.openDashboardClicked()
        }
    }
}
