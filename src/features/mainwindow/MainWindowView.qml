import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQml.Models
import Tallybrook
import "../shared"
import "../menubar"

// The dashboard window's root: the toolbar (filter menu, tab picker, update
// badge, Reload, Open Settings) over the selected tab's content.
Item {
    id: root
    readonly property int minimumWidth: 820
    readonly property int minimumHeight: 560
    implicitWidth: 1100
    implicitHeight: 780

    readonly property var updaterObject: typeof updater !== "undefined" ? updater : null
    // The hosting window's memory, which outlives a rebuild of this view.
    readonly property var windowMemoryObject: typeof windowMemory !== "undefined" ? windowMemory : null

    MainWindowModel {
        id: windowModel
        environment: appEnvironment
        settings: settingsStore
        updater: root.updaterObject
        windowMemory: root.windowMemoryObject
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    // The window's tab shortcuts: Ctrl+1/2/3 and Ctrl+Page Up/Down.
    function shortcutTab(key) {
        const next = KeyboardRules.tabForShortcut(key, Qt.ControlModifier, windowModel.tab, windowModel.tabLabels.length)
        if (next >= 0) {
            windowModel.selectTab(next)
        }
    }
    // Keys no toolbar control takes go on to the tab (the dashboard pages with them).
    focus: true
    Keys.onPressed: function (event) {
        if (content.item && typeof content.item.pageKey === "function" && event.modifiers === Qt.NoModifier)
            event.accepted = content.item.pageKey(event.key)
    }
    Shortcut { sequence: "Ctrl+1"; onActivated: root.shortcutTab(Qt.Key_1) }
    Shortcut { sequence: "Ctrl+2"; onActivated: root.shortcutTab(Qt.Key_2) }
    Shortcut { sequence: "Ctrl+3"; onActivated: root.shortcutTab(Qt.Key_3) }
    Shortcut { sequence: "Ctrl+PgDown"; onActivated: root.shortcutTab(Qt.Key_PageDown) }
    Shortcut { sequence: "Ctrl+PgUp"; onActivated: root.shortcutTab(Qt.Key_PageUp) }

    Rectangle {
        id: toolbar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 46
        color: Theme.windowBackground
        z: 2

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.alpha(Theme.foreground, 0.1)
        }

        // 1. The provider filter, leading.
        ToolbarButton {
            id: filterButton
            objectName: "filterMenu"
            visible: windowModel.showFilterMenu
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: windowModel.filterTitle
            Accessible.name: windowModel.filterAccessibleName
            ToolTip.visible: hovered && !filterMenu.visible
            ToolTip.delay: 700
            ToolTip.text: windowModel.filterHelp
            onClicked: {
                filterMenu.openedByKeyboard = filterButton.visualFocus
                filterMenu.open()
            }
            contentItem: Item {
                implicitWidth: filterRow.implicitWidth
                Row {
                    id: filterRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        text: filterButton.text
                        textFormat: Text.PlainText
                        color: Theme.primary
                        font.pixelSize: Theme.bodySize
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Image {
                        source: Theme.symbol("chevron.down", Theme.secondary)
                        cache: false
                        sourceSize.width: 11
                        sourceSize.height: 11
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }

            Menu {
                id: filterMenu
                objectName: "filterMenuPopup"
                y: filterButton.height + 2
                // A closed menu gives the focus back to its button, with the
                // ring when the keyboard opened it.
                property bool openedByKeyboard: false
                onClosed: filterButton.forceActiveFocus(openedByKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason)
                // Opened by the keys, the entry in force is current: Up,
                // Down and Return go on from it.
                onOpened: if (openedByKeyboard) currentIndex = windowModel.checkedFilterIndex
                // One item per entry, kept while only the check mark moves: a
                // choice rebuilt the items under the open menu, which then
                // never saw its item triggered and stayed open.
                // A menu does not take its window's palette.
                Component.onCompleted: Theme.applyPalette(filterMenu)
                Instantiator {
                    model: windowModel.filterEntries.length
                    delegate: MenuItem {
                        id: filterEntry
                        required property int index
                        readonly property var entry: windowModel.filterEntries[index] || ({})
                        // Items keep the palette they were made with: each follows the theme itself.
                        Component.onCompleted: Theme.applyPalette(filterEntry)
                        objectName: "filterEntry-" + (entry.raw || "")
                        text: entry.title || ""
                        // The entry the keys are on is the selection, in the theme's
                        // selection colours: a white fill on the menu's grey read
                        // as nothing.
                        readonly property bool selected: highlighted
                        icon.source: entry.checked ? Theme.symbol("checkmark", selected ? "white" : Theme.primary) : ""
                        icon.cache: false
                        background: Rectangle {
                            implicitWidth: 200
                            implicitHeight: 40
                            x: 1
                            y: 1
                            width: filterEntry.width - 2
                            height: filterEntry.height - 2
                            radius: 4
                            color: filterEntry.selected || filterEntry.down ? filterEntry.palette.highlight : "transparent"
                        }
                        Binding {
                            target: filterEntry.contentItem
                            property: "color"
                            value: filterEntry.selected || filterEntry.down ? filterEntry.palette.highlightedText
                                                                            : filterEntry.palette.windowText
                        }
                        onTriggered: {
                            const raw = entry.raw
                            filterMenu.dismiss()
                            windowModel.selectFilter(raw)
                        }
                    }
                    onObjectAdded: function (index, object) { filterMenu.insertItem(index, object) }
                    onObjectRemoved: function (index, object) { filterMenu.removeItem(object) }
                }
            }
        }

        // 2. The tab picker, centred at its own size.
        ThemeSegmentedControl {
            id: tabPicker
            objectName: "tabPicker"
            anchors.centerIn: parent
            height: 28
            fontSize: Theme.bodySize
            labels: windowModel.tabLabels
            icons: windowModel.tabSymbols.map(function (name) { return Theme.symbol(name, Theme.primary) })
            currentIndex: windowModel.tab
            onActivated: function (index) { windowModel.selectTab(index) }
        }

        // 3-5. Update badge, Reload, Open Settings, trailing, left to right.
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            Loader {
                objectName: "updateBadge"
                active: windowModel.showUpdateBadge
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: UpdateBadge {
                    badgeStyle: "toolbar"
                    badge: windowModel.updateBadge
                    onInstall: windowModel.installUpdate()
                }
            }
            ToolbarButton {
                objectName: "reloadButton"
                symbol: "arrow.clockwise"
                text: windowModel.reloadLabel
                ToolTip.visible: hovered
                ToolTip.delay: 700
                ToolTip.text: windowModel.reloadLabel
                onClicked: windowModel.reload()
            }
            ToolbarButton {
                id: settingsButton
                objectName: "openSettingsButton"
                symbol: "gearshape"
                text: windowModel.openSettingsLabel
                onClicked: windowModel.openSettings()
                QuickHoverHelp {
                    text: windowModel.openSettingsHelp
                    showDelay: 200
                    hideDelay: 120
                }
            }
        }
    }

    // The selected tab; a new content identity builds it anew.
    Loader {
        id: content
        objectName: "tabContent"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: toolbar.bottom
        anchors.bottom: parent.bottom
        source: windowModel.contentSource
        Connections {
            target: windowModel
            function onContentIdentityChanged() {
                content.active = false
                content.active = true
            }
        }
    }
}
