import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// The popover's content: the onboarding lock, or the header, one card per
// enabled provider (or the loading / failure row), the scan status and the
// footer actions. Every text and decision comes from MenuBarContentModel.
Item {
    id: root
    readonly property var content: viewModel.content
    readonly property bool locked: content.mode === "lock"
    // The context's update controller (may be null).
    readonly property QtObject updateController: typeof updater === "undefined" ? null : updater

    implicitWidth: 360
    implicitHeight: stack.implicitHeight + 28
    width: 360

    MenuBarContentModel {
        id: viewModel
        environment: typeof appEnvironment === "undefined" ? null : appEnvironment
        settings: typeof settingsStore === "undefined" ? null : settingsStore
        updater: root.updateController
    }

    // The popover window is made once: every showing takes now afresh.
    Connections {
        target: root.Window.window
        ignoreUnknownSignals: true
        function onVisibleChanged() {
            if (root.Window.window.visible)
                viewModel.rebuild()
        }
    }
    Connections {
        target: typeof localization === "undefined" ? null : localization
        ignoreUnknownSignals: true
        function onLanguageChanged() { viewModel.rebuild() }
    }

    Rectangle {
        anchors.fill: parent
        color: MenuBarStyle.background
    }

    // The popover is transient: Escape closes it, as a click elsewhere does.
    Shortcut {
        sequence: "Escape"
        onActivated: if (root.Window.window) root.Window.window.hide()
    }

    ColumnLayout {
        id: stack
        x: 14
        y: 14
        width: 332
        spacing: root.locked ? 12 : 10

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Caption { text: root.content.title || ""; textStyle: "headline"; role: "primary"; font.weight: Font.DemiBold; wrapMode: TextEdit.NoWrap }
            Item { Layout.fillWidth: true }
            UpdateBadge {
                visible: root.content.showBadge === true
                badge: root.content.badge || ({})
                badgeStyle: "menu"
                onInstall: viewModel.installUpdate()
            }
            Spinner {
                visible: root.content.showSpinner === true
            }
        }

        // Onboarding lock.
        ColumnLayout {
            visible: root.locked
            spacing: 6
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            Caption { text: root.content.lockTitle || ""; textStyle: "headline"; role: "primary"; font.weight: Font.DemiBold; Layout.fillWidth: true }
            Caption { text: root.content.lockBody || ""; textStyle: "callout"; Layout.fillWidth: true }
        }
        MenuBarButton {
            visible: root.locked
            Layout.fillWidth: true
            large: true
            objectName: "openSetupButton"
            text: root.content.openSetupLabel || ""
            iconName: "checklist"
            onClicked: viewModel.openSetup()
        }
        MenuBarButton {
            objectName: "lockQuitButton"
            visible: root.locked
            Layout.fillWidth: true
            text: root.content.quitLabel || ""
            onClicked: viewModel.quit()
        }

        // Normal content. The model is the number of cards, so that a new
        // content rebinds the cards instead of making them again.
        Repeater {
            model: root.locked || !root.content.cards ? 0 : root.content.cards.length
            ProviderCard {
                readonly property var cardData: (root.content.cards || [])[index] || ({})
                Layout.fillWidth: true
                card: cardData
                claudeNotice: cardData.tail && cardData.tail.kind === "claude" ? viewModel.claudeNotice : ""
            }
        }
        Caption {
            objectName: "noticeLine"
            visible: !root.locked && (root.content.noticeLine || "") !== ""
            Layout.fillWidth: true
            text: root.content.noticeLine || ""
            textStyle: "callout"
        }
        Caption {
            objectName: "errorLine"
            visible: !root.locked && (root.content.errorLine || "") !== ""
            Layout.fillWidth: true
            text: root.content.errorLine || ""
            textStyle: "callout"
            role: "orange"
        }
        RowLayout {
            visible: !root.locked && root.content.providerArea === "loading"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            Item { Layout.fillWidth: true }
            Spinner {}
            Caption { text: root.content.loadingText || ""; textStyle: "callout"; wrapMode: TextEdit.NoWrap }
            Item { Layout.fillWidth: true }
        }
        ColumnLayout {
            visible: !root.locked && root.content.providerArea === "failure"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 4
            Caption {
                Layout.alignment: Qt.AlignHCenter
                text: root.content.failureText || ""
                textStyle: "callout"
                role: "orange"
                wrapMode: TextEdit.NoWrap
            }
            Caption {
                objectName: "failureDetail"
                Layout.fillWidth: true
                text: root.content.failureDetail || ""
                textStyle: "caption"
            }
        }
        Rectangle {
            visible: !root.locked
            Layout.fillWidth: true
            implicitHeight: 1
            color: MenuBarStyle.separator
        }
        ScanStatusRow {
            Layout.fillWidth: true
            visible: !root.locked && scan.visible === true
            scan: root.content.scan || ({})
        }
        RowLayout {
            visible: !root.locked
            Layout.fillWidth: true
            MenuBarButton {
                text: root.content.refreshLabel || ""
                enabled: root.content.refreshEnabled === true
                onClicked: viewModel.refresh()
            }
            Item { Layout.fillWidth: true }
            MenuBarButton {
                text: root.content.quitLabel || ""
                onClicked: viewModel.quit()
            }
        }
        MenuBarButton {
            visible: !root.locked
            Layout.fillWidth: true
            large: true
            text: root.content.dashboardLabel || ""
            iconName: "chart.bar.xaxis"
            onClicked: viewModel.openDashboard()
        }
        MenuBarButton {
            visible: !root.locked
            Layout.fillWidth: true
            text: root.content.settingsLabel || ""
            iconName: "gearshape"
            onClicked: viewModel.openSettings()
        }
    }

    // The lock's default, Open setup, while no button has the focus.
    Shortcut { sequences: ["Return", "Enter"]; enabled: root.locked; onActivated: viewModel.openSetup() }
    Shortcut { sequence: "Ctrl+Q"; onActivated: viewModel.quit() }
    Shortcut { sequence: "Ctrl+R"; enabled: !root.locked && root.content.refreshEnabled === true; onActivated: viewModel.refresh() }
    Shortcut { sequence: "Ctrl+D"; enabled: !root.locked; onActivated: viewModel.openDashboard() }
    Shortcut { sequence: "Ctrl+,"; enabled: !root.locked; onActivated: viewModel.openSettings() }
}
