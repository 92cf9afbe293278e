import QtQuick
import QtQuick.Layouts
import Tallybrook 1.0

// The settings window's content: the tab its selection names. The window's
// toolbar drives the selection; there is no tab bar here.
Item {
    id: root
    // The hosting window's selection, driven by its toolbar; a view built
    // without one keeps its own, on General.
    property SettingsTabSelection tabSelection: typeof settingsTabSelection !== "undefined"
                                                && settingsTabSelection ? settingsTabSelection : ownSelection
    SettingsTabSelection { id: ownSelection }

    readonly property int minimumWidth: 480
    readonly property int minimumHeight: 380
    implicitWidth: 620
    implicitHeight: 520


    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    Loader {
        id: tab
        anchors.fill: parent
        sourceComponent: root.tabSelection && root.tabSelection.tab === 1 ? advanced : general
    }

    Component {
        id: general
        GeneralSettingsTab {}
    }
    Component {
        id: advanced
        AdvancedSettingsTab {}
    }
}
