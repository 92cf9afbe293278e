import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// The General tab: startup, appearance, language, tray and tracked tools.
Item {
    id: tab
    // The engine's shared objects, named apart from the model's own properties.
    readonly property QtObject localizationStore: localization
    GeneralSettingsModel {
        id: vm
        settings: settingsStore
        localization: tab.localizationStore
        environment: appEnvironment
    }
    readonly property var t: vm.texts
    readonly property color orange: Theme.orange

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

            SettingsText {
                objectName: "settingsResetNotice"
                visible: vm.settingsResetNotice !== ""
                text: vm.settingsResetNotice
                caption: true
                color: tab.orange
                Layout.fillWidth: true
            }

            SettingsSection {
                title: tab.t.startup
                ThemeSwitch {
                    objectName: "launchAtLogin"
                    text: tab.t.launchAtLogin
                    checked: vm.launchAtLogin
                    onToggled: {
                        vm.setLaunchAtLogin(checked)
                        checked = Qt.binding(function() { return vm.launchAtLogin })
                    }
                }
                SettingsText {
                    visible: vm.launchAtLoginError !== ""
                    text: vm.launchAtLoginError
                    caption: true
                    color: tab.orange
                    Layout.fillWidth: true
                }
                Caption { text: tab.t.launchAtLoginHelp }
            }

            SettingsSection {
                title: tab.t.appearance
                ThemeSwitch {
                    objectName: "showDockIcon"
                    text: tab.t.showDockIcon
                    checked: vm.showDockIcon
                    onToggled: {
                        vm.setShowDockIcon(checked)
                        checked = Qt.binding(function() { return vm.showDockIcon })
                    }
                }
                Caption { text: tab.t.showDockIconHelp }
                SettingsRow {
                    visible: vm.tokenUnitRowVisible
                    label: tab.t.tokenUnit
                    SegmentedPicker {
                        options: vm.tokenUnitOptions
                        currentIndex: vm.tokenUnitIndex
                        onPicked: function(index) { vm.setTokenUnitIndex(index) }
                    }
                }
                Caption {
                    visible: vm.tokenUnitRowVisible
                    text: tab.t.tokenUnitHelp
                }
            }

            SettingsSection {
                title: tab.t.language
                SettingsRow {
                    label: tab.t.displayLanguage
                    ComboBox {
                        FocusRing {}
                        objectName: "displayLanguage"
                        model: vm.languageOptions
                        currentIndex: vm.languageIndex
                        Layout.maximumWidth: 220
                        implicitWidth: 160
                        onActivated: function(index) {
                            vm.setLanguageIndex(index)
                            currentIndex = Qt.binding(function() { return vm.languageIndex })
                        }
                    }
                }
                Caption { text: tab.t.languageHelp }
            }

            SettingsSection {
                title: tab.t.menuBar
                SettingsRow {
                    label: tab.t.headline
                    SegmentedPicker {
                        Layout.maximumWidth: 220
                        options: vm.headlineOptions
                        currentIndex: vm.headlineIndex
                        onPicked: function(index) { vm.setHeadlineIndex(index) }
                    }
                }
                Caption { text: tab.t.headlineHelp }
                SettingsRow {
                    label: tab.t.labelStyle
                    SegmentedPicker {
                        Layout.maximumWidth: 220
                        options: vm.labelStyleOptions
                        currentIndex: vm.labelStyleIndex
                        onPicked: function(index) { vm.setLabelStyleIndex(index) }
                    }
                }
                Caption { text: tab.t.labelStyleHelp }
                SettingsRow {
                    label: tab.t.quotaMode
                    SegmentedPicker {
                        Layout.maximumWidth: 220
                        options: vm.quotaModeOptions
                        currentIndex: vm.quotaModeIndex
                        onPicked: function(index) { vm.setQuotaModeIndex(index) }
                    }
                }
                Caption { text: tab.t.quotaModeHelp }
                SettingsRow {
                    label: tab.t.showInMenuBar
                    ColumnLayout {
                        spacing: 4
                        Layout.maximumWidth: 220
                        // A tool not tracked keeps its line, empty, so that
                        // turning it on moves nothing under the pointer.
                        CheckBox {
                            FocusRing {}
                            opacity: vm.codexEnabled ? 1 : 0
                            enabled: vm.codexEnabled
                            Accessible.ignored: !vm.codexEnabled
                            text: tab.t.codex
                            checked: vm.codexIcon
                            onToggled: {
                                vm.setIconProviderEnabled("codex", checked)
                                checked = Qt.binding(function() { return vm.codexIcon })
                            }
                            Layout.alignment: Qt.AlignRight
                        }
                        CheckBox {
                            FocusRing {}
                            opacity: vm.claudeEnabled ? 1 : 0
                            enabled: vm.claudeEnabled
                            Accessible.ignored: !vm.claudeEnabled
                            text: tab.t.claude
                            checked: vm.claudeIcon
                            onToggled: {
                                vm.setIconProviderEnabled("claude", checked)
                                checked = Qt.binding(function() { return vm.claudeIcon })
                            }
                            Layout.alignment: Qt.AlignRight
                        }
                    }
                }
                Caption {
                    text: tab.t.showInMenuBarHelp
                    // As many lines as the longer help (two tools) takes, so that
                    // turning a tool on or off moves nothing below it.
                    Layout.minimumHeight: longestHelp.implicitHeight
                    SettingsText {
                        id: longestHelp
                        visible: false
                        caption: true
                        width: parent.width
                        text: tab.t.showInMenuBarHelpSeveral
                    }
                }
                SettingsRow {
                    label: tab.t.guide
                    PushButton {
                        text: tab.t.openGuide
                        onClicked: vm.openGuide()
                    }
                }
            }

            SettingsSection {
                title: tab.t.trackedTools
                ThemeSwitch {
                    objectName: "trackCodex"
                    text: tab.t.codex
                    checked: vm.codexEnabled
                    onToggled: {
                        vm.setProviderEnabled("codex", checked)
                        // A refused flip must snap back: the click broke the binding.
                        checked = Qt.binding(function() { return vm.codexEnabled })
                    }
                }
                ThemeSwitch {
                    objectName: "trackClaude"
                    text: tab.t.claude
                    checked: vm.claudeEnabled
                    onToggled: {
                        vm.setProviderEnabled("claude", checked)
                        checked = Qt.binding(function() { return vm.claudeEnabled })
                    }
                }
                Caption { text: tab.t.trackedToolsHelp }
                Caption {
                    visible: vm.oneToolNoteVisible
                    text: tab.t.oneToolNote
                }
            }
            Item { implicitHeight: 4 }
        }
    }
}
