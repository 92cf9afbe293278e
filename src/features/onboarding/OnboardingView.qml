import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../settings"
import "../shared"

// First-run onboarding: the language, the tools to track (and, in the store
// build, their history folders), then which tools the tray item shows.
Item {
    id: root
    readonly property QtObject localizationStore: localization
    OnboardingModel {
        id: vm
        objectName: "onboardingModel"
        settings: settingsStore
        localization: root.localizationStore
        environment: appEnvironment
    }
    readonly property var t: vm.texts

    // The button that went on to the next page hid with its page: the focus
    // leaves it, so that the first Tab reaches the new page's first control.
    readonly property string screen: vm.screen
    onScreenChanged: Qt.callLater(function () {
        const focused = root.Window.activeFocusItem
        if (focused && !focused.visible)
            root.forceActiveFocus()
    })

    implicitWidth: vm.contentWidth
    implicitHeight: screens.implicitHeight + 40
    width: vm.contentWidth

    Rectangle { anchors.fill: parent; color: Theme.windowBackground }

    component Header: ColumnLayout {
        property string symbol
        property string title
        property string subtitle
        spacing: 6
        Layout.topMargin: 12
        Layout.alignment: Qt.AlignHCenter
        Image {
            source: Theme.symbol(parent.symbol, Theme.accent)
            sourceSize: Qt.size(36, 36)
            Layout.alignment: Qt.AlignHCenter
        }
        SettingsText {
            text: parent.title
            font.pixelSize: 18
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        SettingsText {
            visible: parent.subtitle !== ""
            text: parent.subtitle
            secondary: true
            font.pixelSize: 18
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
    }

    component Hint: SettingsText {
        secondary: true
        font.pixelSize: 12
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }

    ColumnLayout {
        id: screens
        x: 20
        y: 20
        width: vm.contentWidth - 40

        // Language
        ColumnLayout {
            visible: vm.screen === "language"
            spacing: 20
            Layout.fillWidth: true
            Header {
                symbol: "globe"
                title: root.t.welcomeEnglish
                subtitle: root.t.welcomeChinese
                Layout.fillWidth: true
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Hint { text: root.t.languageHintEnglish }
                Hint { text: root.t.languageHintChinese }
            }
            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                PushButton {
                    objectName: "continueEnglish"
                    text: root.t.continueEnglish
                    symbolSource: Theme.symbol("checkmark.circle", "white")
                    prominent: true
                    Layout.fillWidth: true
                    implicitHeight: 36
                    onClicked: vm.chooseLanguage("en")
                }
                PushButton {
                    objectName: "continueChinese"
                    text: root.t.continueChinese
                    symbolSource: Theme.symbol("checkmark.circle", Theme.primary)
                    Layout.fillWidth: true
                    implicitHeight: 36
                    onClicked: vm.chooseLanguage("zh-Hans")
                }
            }
        }

        // Tools
        ColumnLayout {
            visible: vm.screen === "tools"
            spacing: 18
            Layout.fillWidth: true
            Header { symbol: "checklist"; title: root.t.toolsTitle; Layout.fillWidth: true }
            Hint { text: root.t.toolsHint }
            ColumnLayout {
                spacing: 10
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                SymbolSwitch {
                    objectName: "pickCodex"
                    symbol: "terminal"
                    text: root.t.codex
                    checked: vm.pickedCodex
                    onToggled: vm.pickedCodex = checked
                    Layout.fillWidth: true
                }
                SymbolSwitch {
                    objectName: "pickClaude"
                    symbol: "sparkles"
                    text: root.t.claude
                    checked: vm.pickedClaude
                    onToggled: vm.pickedClaude = checked
                    Layout.fillWidth: true
                }
            }
            ColumnLayout {
                visible: vm.historySectionVisible
                spacing: 10
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Caption { text: root.t.folderNote }
                HistoryRootPickerRow {
                    visible: vm.pickedCodex
                    kind: "codexHome"
                    required: true
                    showsClearButton: false
                    refreshToken: vm.historyRootRefreshToken
                    onFolderChanged: vm.historyFolderChanged()
                }
                HistoryRootPickerRow {
                    visible: vm.pickedClaude
                    kind: "claudeProjects"
                    required: true
                    showsClearButton: false
                    refreshToken: vm.historyRootRefreshToken
                    onFolderChanged: vm.historyFolderChanged()
                }
            }
            PushButton {
                objectName: "toolsContinue"
                text: root.t["continue"]
                prominent: true
                enabled: !vm.continueDisabled
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                implicitHeight: 36
                onClicked: vm.continueFromTools()
            }
        }

        // Tray
        ColumnLayout {
            visible: vm.screen === "menuBar"
            spacing: 18
            Layout.fillWidth: true
            Header { symbol: "menubar.dock.rectangle"; title: root.t.menuBarTitle; Layout.fillWidth: true }
            Hint { text: root.t.menuBarHint }
            ColumnLayout {
                spacing: 10
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                SymbolSwitch {
                    objectName: "iconCodex"
                    symbol: "terminal"
                    text: root.t.codex
                    checked: vm.iconCodex
                    onToggled: vm.iconCodex = checked
                    Layout.fillWidth: true
                }
                SymbolSwitch {
                    objectName: "iconClaude"
                    symbol: "sparkles"
                    text: root.t.claude
                    checked: vm.iconClaude
                    onToggled: vm.iconClaude = checked
                    Layout.fillWidth: true
                }
            }
            PushButton {
                objectName: "menuBarContinue"
                text: root.t["continue"]
                prominent: true
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                implicitHeight: 36
                onClicked: vm.continueFromMenuBar()
            }
        }
    }
}
