import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tallybrook
import "../shared"

// The Dashboard tab: the hidden-icon hint, then the overview of the current
// snapshot (statline, Forecast, Trends, Activity, Composition) or the empty state.
Item {
    id: root

    DashboardViewModel {
        id: dashboardModel
        environment: appEnvironment
        settings: settingsStore
    }

    // Shown when built, and again when its window comes back after a close.
    Component.onCompleted: dashboardModel.shown()
    property bool windowWasHidden: false
    Connections {
        target: root.Window.window
        ignoreUnknownSignals: true
        function onVisibleChanged() {
            if (!root.Window.window)
                return
            if (!root.Window.window.visible) {
                root.windowWasHidden = true
            } else if (root.windowWasHidden) {
                root.windowWasHidden = false
                dashboardModel.shown()
            }
        }
    }

    DashboardBackground {
        anchors.fill: parent
    }

    // Page Up/Down, Home, End and the arrows no control takes scroll the
    // page (the main window forwards those pressed in its toolbar).
    function pageKey(key) {
        if (!KeyboardRules.movesInList(key))
            return false
        const flick = scroll.contentItem
        flick.contentY = KeyboardRules.scrollForKey(key, flick.contentY, flick.height, flick.contentHeight, 40)
        return true
    }
    Keys.onPressed: function (event) { event.accepted = root.pageKey(event.key) }

    // Tab never leaves the focus on a control scrolled out of sight.
    FocusScroller { flickable: scroll.contentItem }

    ScrollView {
        id: scroll
        objectName: "dashboardScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: page.implicitHeight
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Item {
            id: page
            width: scroll.availableWidth
            implicitHeight: column.implicitHeight + 40

            ColumnLayout {
                id: column
                x: 20
                y: 20
                width: Math.min(page.width, 1240) - 40
                spacing: 14

                HiddenIconHint {
                    Layout.fillWidth: true
                    visible: dashboardModel.hintVisible
                    vm: dashboardModel
                }

                DashLabel {
                    objectName: "errorLine"
                    Layout.fillWidth: true
                    visible: dashboardModel.errorLine !== ""
                    text: dashboardModel.errorLine
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: Theme.calloutSize
                    color: Theme.orange
                }

                Loader {
                    Layout.fillWidth: true
                    sourceComponent: dashboardModel.hasOverview ? overview : emptyState
                }
            }
        }
    }

    Component {
        id: overview
        ColumnLayout {
            objectName: "overview"
            spacing: 14
            // The page stays while another scope's figures are read; until
            // they come its figures are dimmed and the spinner turns.
            opacity: dashboardModel.updating ? 0.45 : 1
            RowLayout {
                Layout.fillWidth: true
                DashLabel {
                    id: statline
                    objectName: "statline"
                    text: dashboardModel.statline.text
                    font.pixelSize: Theme.calloutSize
                    color: dashboardModel.statline.hasUsage ? Theme.secondary : Theme.tertiary
                    HoverHandler {
                        id: statlineHover
                    }
                    ToolTip.visible: statlineHover.hovered && dashboardModel.statline.help !== ""
                    ToolTip.delay: 700
                    ToolTip.text: dashboardModel.statline.help
                }
                Item {
                    Layout.fillWidth: true
                }
                Spinner {
                    objectName: "updatingSpinner"
                    visible: dashboardModel.updating
                    size: 16
                }
            }
            ForecastSection {
                Layout.fillWidth: true
                vm: dashboardModel
            }
            TrendsSection {
                Layout.fillWidth: true
                vm: dashboardModel
            }
            ActivitySection {
                Layout.fillWidth: true
                vm: dashboardModel
            }
            CompositionSection {
                Layout.fillWidth: true
                vm: dashboardModel
            }
        }
    }

    Component {
        id: emptyState
        ThemePanel {
            objectName: "emptyState"
            cornerRadius: 12
            padding: 18
            contentItem: Item {
                implicitHeight: Math.max(400, emptyColumn.implicitHeight)
                implicitWidth: emptyColumn.implicitWidth
                ColumnLayout {
                    id: emptyColumn
                    anchors.centerIn: parent
                    spacing: 12
                    Spinner {
                        Layout.alignment: Qt.AlignHCenter
                        size: 32
                    }
                    DashLabel {
                        objectName: "emptyTitle"
                        Layout.alignment: Qt.AlignHCenter
                        text: dashboardModel.emptyTitle
                        color: Theme.secondary
                    }
                    DashLabel {
                        Layout.alignment: Qt.AlignHCenter
                        text: dashboardModel.texts.emptyLine
                        color: Theme.secondary
                        font.pixelSize: Theme.captionSize
                    }
                }
            }
        }
    }
}
