import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// The update window's content: the phase's main area over its button bar.
// Every text, symbol, value and button comes from UpdateWindowViewModel.
Item {
    id: root
    readonly property var vm: typeof updateWindowModel === "undefined" ? null : updateWindowModel

    implicitWidth: 480
    implicitHeight: 420
    width: 480
    height: 420

    function symbolColor(role) {
        return role === "orange" ? Theme.orange : role === "tertiary" ? Theme.tertiary : Theme.green
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 0

        // The phase's main area takes all the room above the bar.
        Item {
            id: content
            objectName: "updateContent"
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Spinner, bar or symbol with its line, between flexible spaces.
            ColumnLayout {
                objectName: "statusColumn"
                anchors.fill: parent
                visible: root.vm !== null && root.vm.content !== "empty" && root.vm.content !== "updateAvailable"
                spacing: root.vm && root.vm.content === "downloading" ? 16 : 12

                Item { Layout.fillHeight: true }
                Spinner {
                    size: 24 * 1.2
                    objectName: "spinner"
                    visible: root.vm !== null && root.vm.showSpinner
                    Layout.alignment: Qt.AlignHCenter
                }
                Image {
                    objectName: "statusSymbol"
                    visible: root.vm !== null && root.vm.statusSymbol !== ""
                    source: root.vm && root.vm.statusSymbol !== "" ? Theme.symbol(root.vm.statusSymbol, root.symbolColor(root.vm.statusSymbolColor)) : ""
                    sourceSize: Qt.size(40, 40)
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    Layout.alignment: Qt.AlignHCenter
                }
                // A bar's label sits above it, its value label below.
                ColumnLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    Text {
                        objectName: "statusText"
                        readonly property bool headline: root.vm !== null && (root.vm.content === "readyToInstall" || root.vm.content === "upToDate")
                        text: root.vm ? root.vm.statusText : ""
                        textFormat: Text.PlainText
                        visible: text !== ""
                        wrapMode: Text.Wrap
                        horizontalAlignment: root.vm && root.vm.showProgressBar ? Text.AlignLeft : Text.AlignHCenter
                        color: headline ? Theme.primary : Theme.secondary
                        font.pixelSize: headline ? Theme.headlineSize : Theme.bodySize
                        font.weight: headline ? Font.DemiBold : Font.Normal
                        Layout.fillWidth: true
                    }
                    LinearBar {
                        objectName: "progressBar"
                        implicitHeight: 6
                        implicitWidth: 200
                        tint: Theme.accent
                        track: Theme.alpha(Theme.primary, 0.12)
                        visible: root.vm !== null && root.vm.showProgressBar
                        value: root.vm ? root.vm.progressValue : 0
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "progressLabel"
                        text: root.vm ? root.vm.progressLabel : ""
                        textFormat: Text.PlainText
                        visible: text !== ""
                        color: Theme.secondary
                        font.pixelSize: Theme.captionSize
                        Layout.fillWidth: true
                    }
                }
                Item { Layout.fillHeight: true }
            }

            // The update on offer: header, then its notes.
            ColumnLayout {
                objectName: "updateAvailableView"
                anchors.fill: parent
                visible: root.vm !== null && root.vm.content === "updateAvailable"
                spacing: 0

                RowLayout {
                    objectName: "header"
                    spacing: 12
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    Image {
                        objectName: "appIcon"
                        visible: root.vm !== null && root.vm.showAppIcon
                        source: visible ? "image://tbappicon/48" : ""
                        sourceSize: Qt.size(48, 48)
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 48
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Rectangle {
                            objectName: "criticalBadge"
                            visible: root.vm !== null && root.vm.showCriticalBadge
                            radius: height / 2
                            color: Theme.alpha(Theme.red, 0.15)
                            implicitWidth: badgeText.implicitWidth + 12
                            implicitHeight: badgeText.implicitHeight + 4
                            Text {
                                id: badgeText
                                anchors.centerIn: parent
                                text: root.vm ? root.vm.criticalBadgeText : ""
                                textFormat: Text.PlainText
                                color: Theme.red
                                font.pixelSize: Theme.caption2Size
                                font.weight: Font.DemiBold
                            }
                        }
                        Text {
                            objectName: "title"
                            text: root.vm ? root.vm.title : ""
                            textFormat: Text.PlainText
                            color: Theme.primary
                            font.pixelSize: Theme.headlineSize
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Text {
                            objectName: "currentVersion"
                            text: root.vm ? root.vm.currentVersionLine : ""
                            textFormat: Text.PlainText
                            color: Theme.secondary
                            font.pixelSize: Theme.captionSize
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                }

                ReleaseNotesView {
                    objectName: "releaseNotes"
                    visible: root.vm !== null && root.vm.notes === "page"
                    page: visible ? root.vm.notesPage : ""
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }

                ColumnLayout {
                    objectName: "loadingNotes"
                    visible: root.vm !== null && root.vm.notes === "loading"
                    spacing: 12
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Item { Layout.fillHeight: true }
                    Spinner { size: 24 * 1.2; Layout.alignment: Qt.AlignHCenter }
                    Text {
                        text: root.vm ? root.vm.notesLoadingText : ""
                        textFormat: Text.PlainText
                        color: Theme.secondary
                        font.pixelSize: Theme.calloutSize
                        horizontalAlignment: Text.AlignHCenter
                        Layout.fillWidth: true
                    }
                    Item { Layout.fillHeight: true }
                }

                ColumnLayout {
                    objectName: "noNotes"
                    visible: root.vm !== null && root.vm.notes === "none"
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Item { Layout.fillHeight: true }
                    Image {
                        source: parent.visible ? Theme.symbol("doc.plaintext", Theme.tertiary) : ""
                        sourceSize: Qt.size(28, 28)
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        Layout.alignment: Qt.AlignHCenter
                    }
                    Text {
                        text: root.vm ? root.vm.noNotesText : ""
                        textFormat: Text.PlainText
                        color: Theme.secondary
                        font.pixelSize: Theme.calloutSize
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        Layout.fillWidth: true
                    }
                    Item { Layout.fillHeight: true }
                }
            }
        }

        // The button bar; empty in the phases without an answer.
        RowLayout {
            objectName: "buttonBar"
            Layout.fillWidth: true
            Layout.topMargin: 12
            // A child layout fills by default; the bar keeps its height even when empty.
            Layout.fillHeight: false
            Layout.preferredHeight: 28
            Repeater {
                model: root.vm ? root.vm.buttons : []
                delegate: Loader {
                    readonly property var entry: modelData
                    Layout.fillWidth: entry.id === "spacer"
                    sourceComponent: entry.id === "spacer" ? spacerComponent : buttonComponent
                }
            }
        }
    }

    // Escape puts the answer off (or stops), Return presses the default button.
    Shortcut {
        sequence: "Escape"
        enabled: root.vm !== null && root.vm.buttons.length > 0
        onActivated: root.vm.press(root.vm.buttonForKey(Qt.Key_Escape))
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.vm !== null && root.vm.buttons.length > 0
        onActivated: root.vm.press(root.vm.buttonForKey(Qt.Key_Return))
    }

    Component {
        id: spacerComponent
        Item { implicitHeight: 1 }
    }
    Component {
        id: buttonComponent
        PushButton {
            objectName: "button-" + parent.entry.id
            text: parent.entry.title
            prominent: parent.entry.prominent
            onClicked: root.vm.press(parent.entry.id)
        }
    }
}
