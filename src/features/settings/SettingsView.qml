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
    // The controls draw with the shared theme's colours, so their texts
    // follow a dark desktop even when Qt's own palette stays light.
    palette.window: Theme.windowBackground
    palette.windowText: Theme.primary
    palette.base: Theme.materialBase
    palette.alternateBase: Theme.windowBackground
    palette.text: Theme.primary
    palette.button: Theme.materialBase
    palette.buttonText: Theme.primary
    palette.placeholderText: Theme.tertiary
    palette.highlight: Theme.accent
    palette.disabled.windowText: Theme.tertiary
    palette.disabled.text: Theme.tertiary
    palette.disabled.buttonText: Theme.tertiary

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
