import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tallybrook 1.0
import "../shared"

// The Advanced tab: updates, Codex polling, Claude credentials, history
// folders, database, export, pricing, developer mode and uninstall.
Item {
    id: tab
    readonly property QtObject localizationStore: localization
    readonly property QtObject updaterController: updater
    AdvancedSettingsModel {
        id: vm
        objectName: "advancedModel"
        settings: settingsStore
        localization: tab.localizationStore
        environment: appEnvironment
        updater: tab.updaterController
    }
    readonly property var t: vm.texts
    readonly property color orange: Theme.orange
    readonly property color red: Theme.red
    Component.onCompleted: vm.appeared()

    FocusScroller { flickable: scroll.contentItem }
    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth - 40
            x: 20
            y: 20
            spacing: 18

            SettingsSection {
                visible: vm.updatesVisible
                title: tab.t.updates
                RowLayout {
                    visible: vm.updateRowVisible
                    Layout.fillWidth: true
                    spacing: 8
                    SymbolText { symbol: "arrow.down.circle.fill"; text: vm.updateRowText; color: tab.orange }
                    Item { Layout.fillWidth: true }
                    PushButton { text: vm.updateActionTitle; onClicked: vm.installAvailableUpdate() }
                }
                ThemeSwitch {
                    text: tab.t.automaticChecks
                    enabled: vm.automaticChecksAvailable
                    checked: vm.automaticChecks
                    onToggled: {
                        vm.setAutomaticChecks(checked)
                        checked = Qt.binding(function() { return vm.automaticChecks })
                    }
                }
                Caption { visible: text !== ""; text: vm.notUpdatableText }
                Caption { text: tab.t.automaticChecksHelp }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    PushButton {
                        text: tab.t.checkNow
                        enabled: vm.canCheckForUpdates
                        onClicked: vm.checkForUpdatesNow()
                    }
                    Item { Layout.fillWidth: true }
                    SettingsText { text: tab.t.lastChecked; wrapMode: TextEdit.NoWrap }
                    SettingsText { text: vm.lastCheckedLabel; caption: true; secondary: true; wrapMode: TextEdit.NoWrap }
                }
            }

            SettingsSection {
                visible: vm.codexVisible
                title: tab.t.codexCli
                SettingsRow {
                    label: tab.t.interval
                    SettingsText {
                        objectName: "intervalText"
                        text: vm.intervalText
                        font.family: "monospace"
                        horizontalAlignment: Text.AlignRight
                        Layout.minimumWidth: 56
                        wrapMode: TextEdit.NoWrap
                    }
                    RowLayout {
                        spacing: 0
                        PushButton {
                            icon.source: Theme.symbol("minus", Theme.primary)
                            display: AbstractButton.IconOnly
                            Accessible.name: "-"
                            enabled: vm.canDecreaseInterval
                            onClicked: vm.stepInterval(-1)
                            implicitWidth: 32
                        }
                        PushButton {
                            icon.source: Theme.symbol("plus", Theme.primary)
                            display: AbstractButton.IconOnly
                            Accessible.name: "+"
                            enabled: vm.canIncreaseInterval
                            onClicked: vm.stepInterval(1)
                            implicitWidth: 32
                        }
                    }
                }
                Caption { text: tab.t.intervalHelp }
            }

            SettingsSection {
                visible: vm.claudeVisible
                title: tab.t.claudeCode
                Caption { text: tab.t.claudeOAuthExplanation }
                // A column, not a layout: it places the button under the
                // warning as tall as the warning wraps now. A layout kept the
                // height of the first, narrower pass, and the switch below
                // was drawn over the button.
                Column {
                    visible: vm.keychainNever
                    spacing: 8
                    Layout.fillWidth: true
                    SymbolText {
                        width: parent.width
                        symbol: "exclamationmark.triangle.fill"
                        text: tab.t.keychainNeverWarning
                        color: tab.orange
                    }
                    PushButton { text: tab.t.restoreAutomaticMode; onClicked: vm.restoreAutomaticMode() }
                }
                ThemeSwitch {
                    text: tab.t.mirrorToFile
                    checked: vm.mirrorToFile
                    onToggled: {
                        vm.setMirrorToFile(checked)
                        checked = Qt.binding(function() { return vm.mirrorToFile })
                    }
                }
                Caption { text: tab.t.mirrorToFileHelp }
            }

            SettingsSection {
                visible: vm.historyVisible
                title: tab.t.historyFolders
                Caption { text: tab.t.historyFoldersHelp }
                HistoryRootPickerRow {
                    visible: vm.codexRowVisible
                    kind: "codexHome"
                    required: true
                    showsClearButton: true
                    refreshToken: vm.historyGrantVersion
                    onFolderChanged: vm.historyFolderChanged()
                }
                HistoryRootPickerRow {
                    visible: vm.claudeRowsVisible
                    kind: "claudeProjects"
                    required: true
                    showsClearButton: true
                    refreshToken: vm.historyGrantVersion
                    onFolderChanged: vm.historyFolderChanged()
                }
                HistoryRootPickerRow {
                    visible: vm.claudeRowsVisible
                    kind: "claudeConfigProjects"
                    required: false
                    showsClearButton: true
                    refreshToken: vm.historyGrantVersion
                    onFolderChanged: vm.historyFolderChanged()
                }
            }

            SettingsSection {
                title: tab.t.database
                SettingsRow {
                    label: tab.t.location
                    // At most two lines, broken after a separator; a long
                    // path gives way in its middle.
                    FittedText {
                        fullText: vm.databasePath
                        elideMiddle: true
                        Layout.fillWidth: true
                        Layout.preferredWidth: 360
                        Layout.maximumWidth: 360
                        font.pixelSize: 11
                        font.family: "monospace"
                        color: Theme.primary
                        selectionColor: palette.highlight
                        selectedTextColor: palette.highlightedText
                    }
                }
                Caption {
                    objectName: "databaseNotice"
                    visible: vm.databaseNotice !== ""
                    text: vm.databaseNotice
                    color: tab.orange
                }
                PushButton { text: tab.t.revealInFileManager; onClicked: vm.revealDatabase() }
            }

            SettingsSection {
                title: tab.t.export
                PushButton {
                    text: tab.t.exportButton
                    enabled: !vm.exporting
                    onClicked: vm.exportCSV()
                }
                Caption { visible: vm.exportStatus !== ""; text: vm.exportStatus }
            }

            SettingsSection {
                title: tab.t.pricing
                Caption { text: vm.lastPricingRefreshedLabel }
                RowLayout {
                    Layout.fillWidth: true
                    PushButton {
                        text: tab.t.sync
                        enabled: !vm.restoringPricing && !vm.refreshingPricing
                        onClicked: vm.syncPricing()
                    }
                    BusyIndicator {
                        visible: vm.refreshingPricing
                        running: vm.refreshingPricing
                        implicitWidth: 20
                        implicitHeight: 20
                    }
                    PushButton {
                        text: tab.t.viewCatalog
                        enabled: !vm.catalogEmpty
                        onClicked: vm.viewCatalog()
                    }
                    Item { Layout.fillWidth: true }
                    PushButton {
                        text: tab.t.restoreDefaults
                        enabled: !vm.restoringPricing && !vm.refreshingPricing
                        onClicked: vm.restorePricingDefaults()
                    }
                }
                SettingsText {
                    visible: text !== ""
                    text: vm.pricingStatusMessage !== "" ? vm.pricingStatusMessage : vm.pricingErrorMessage
                    caption: true
                    secondary: vm.pricingStatusMessage !== ""
                    color: vm.pricingStatusMessage !== "" ? Theme.secondary : tab.red
                    Layout.fillWidth: true
                    Layout.maximumHeight: 2 * 15
                    clip: true
                }
            }

            SettingsSection {
                title: tab.t.developerMode
                ThemeSwitch {
                    text: tab.t.developerToggle
                    checked: vm.developerMode
                    onToggled: {
                        vm.setDeveloperMode(checked)
                        checked = Qt.binding(function() { return vm.developerMode })
                    }
                }
                Caption { text: tab.t.developerHelp }
                SettingsRow {
                    label: tab.t.logFile
                    // At most two lines, broken after a separator; a long
                    // path gives way in its middle.
                    FittedText {
                        fullText: vm.logFilePath
                        elideMiddle: true
                        Layout.fillWidth: true
                        Layout.preferredWidth: 360
                        Layout.maximumWidth: 360
                        font.pixelSize: 11
                        font.family: "monospace"
                        color: Theme.primary
                        selectionColor: palette.highlight
                        selectedTextColor: palette.highlightedText
                    }
                }
                PushButton { text: tab.t.revealLog; onClicked: vm.revealDeveloperLog() }
            }

            SettingsSection {
                title: tab.t.uninstall
                PushButton {
                    text: tab.t.uninstallButton
                    palette.buttonText: tab.red
                    onClicked: vm.askUninstall()
                }
                Caption { text: tab.t.uninstallHelp }
            }
            Item { implicitHeight: 4 }
        }
    }

    // The catalogue sheet and the uninstall alert: window-modal child windows.
    Window {
        id: sheetWindow
        objectName: "pricingSheet"
        transientParent: tab.Window.window
        modality: Qt.WindowModal
        flags: Qt.Dialog
        visible: vm.showingPricingSheet
        // The sheet's own title, not the button's "View Catalog…".
        title: vm.catalog ? vm.catalog.texts.title : ""
        minimumWidth: 640
        minimumHeight: 360
        width: 760
        height: 480
        onClosing: vm.dismissCatalog()
        Shortcut { sequence: "Escape"; onActivated: vm.catalogSheetKey(Qt.Key_Escape) }
        Shortcut { sequences: ["Return", "Enter"]; onActivated: vm.catalogSheetKey(Qt.Key_Return) }
        PricingCatalogSheet {
            anchors.fill: parent
            catalog: vm.catalog
            focus: true
            onDismissed: vm.dismissCatalog()
        }
    }

    Window {
        id: alertWindow
        objectName: "uninstallAlert"
        transientParent: tab.Window.window
        modality: Qt.WindowModal
        flags: Qt.Dialog
        visible: vm.showingUninstallConfirm
        title: tab.t.alertTitle
        width: 380
        height: alertBody.implicitHeight + 32
        onClosing: vm.cancelUninstall()
        color: Theme.windowBackground
        Shortcut { sequence: "Escape"; onActivated: vm.uninstallAlertKey(Qt.Key_Escape) }
        Shortcut { sequences: ["Return", "Enter"]; onActivated: vm.uninstallAlertKey(Qt.Key_Return) }
        ColumnLayout {
            id: alertBody
            anchors.fill: parent
            anchors.margins: 16
            spacing: 10
            SettingsText { text: tab.t.alertTitle; font.bold: true; Layout.fillWidth: true }
            SettingsText { text: tab.t.alertMessage; Layout.fillWidth: true }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                // Cancel is the default button (Return while no button has
                // the focus) and Escape's; the destructive Uninstall answers
                // only its own press (a click, or Space or Return on it).
                PushButton {
                    objectName: "alertCancel"
                    text: tab.t.alertCancel
                    prominent: true
                    onClicked: vm.cancelUninstall()
                }
                PushButton {
                    objectName: "alertUninstall"
                    text: tab.t.alertUninstall
                    palette.buttonText: tab.red
                    onClicked: vm.confirmUninstall()
                }
            }
        }
    }
}
