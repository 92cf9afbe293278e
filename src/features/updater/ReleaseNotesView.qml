import QtQuick
import QtQuick.Controls
import Tallybrook 1.0
import "../shared"

// The release notes, drawn from the page's blocks: summary points fade and
// slide in one after another, the details open and close with the toggle.
// The blocks' rich text is our own markup over escaped notes; nothing in it
// can load or open anything.
Item {
    id: view
    property string page: ""

    ReleaseNotesModel {
        id: notes
        page: view.page
        reduceMotion: Theme.reduceMotion
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        Column {
            id: column
            width: flick.width

            Repeater {
                model: notes.blocks
                delegate: Item {
                    id: block
                    readonly property var info: modelData
                    readonly property bool isToggle: info.kind === "toggle"
                    readonly property bool shown: !info.inDetails || notes.detailsOpen
                    readonly property bool revealNow: !info.inDetails || notes.detailsRevealed
                    property real revealed: info.animated ? 0 : 1

                    width: column.width
                    visible: shown
                    height: shown ? Math.ceil((isToggle ? toggleRow.implicitHeight : body.implicitHeight) + info.topPadding + info.bottomPadding + (info.ruleAbove ? 20 : 0)) : 0
                    opacity: revealed
                    transform: Translate {
                        x: (1 - block.revealed) * block.info.offsetX
                        y: (1 - block.revealed) * block.info.offsetY
                    }

                    function startReveal() {
                        if (info.animated && revealNow && revealed === 0 && !reveal.running) {
                            reveal.start()
                        }
                    }
                    onRevealNowChanged: startReveal()
                    Component.onCompleted: startReveal()

                    SequentialAnimation {
                        id: reveal
                        PauseAnimation { duration: block.info.revealDelay }
                        NumberAnimation {
                            target: block
                            property: "revealed"
                            to: 1
                            duration: block.info.revealDuration
                            easing.type: Easing.OutCubic
                        }
                    }

                    // The rule above the details section. Every block is a
                    // whole number of pixels tall, so that the blocks below
                    // start on whole pixels: a one-pixel rule that falls
                    // between two is drawn as a black row beside a grey one.
                    Rectangle {
                        objectName: "notesRule"
                        visible: block.info.ruleAbove
                        y: 10
                        width: block.width
                        height: 1
                        color: notes.borderColor
                    }

                    Rectangle {
                        visible: block.info.bullet === "dot"
                        x: 2
                        y: block.info.bulletTop + (block.info.ruleAbove ? 20 : 0)
                        width: block.info.bulletSize
                        height: block.info.bulletSize
                        radius: width / 2
                        color: block.info.bulletColor
                    }

                    Text {
                        id: body
                        visible: !block.isToggle
                        x: block.info.leftPadding
                        y: block.info.topPadding + (block.info.ruleAbove ? 20 : 0)
                        width: block.width - block.info.leftPadding
                        text: block.isToggle ? "" : block.info.richText
                        textFormat: Text.RichText
                        wrapMode: Text.Wrap
                        color: block.info.color
                        font.pixelSize: block.info.fontSize
                        font.weight: block.info.bold ? Font.DemiBold : Font.Normal
                        font.letterSpacing: block.info.letterSpacing
                        font.capitalization: block.info.uppercase ? Font.AllUppercase : Font.MixedCase
                        lineHeight: 1.2
                    }

                    Row {
                        id: toggleRow
                        objectName: "notesToggle"
                        visible: block.isToggle
                        y: block.info.topPadding
                        spacing: 4
                        // Tab reaches the toggle (a click does not take the
                        // focus, so the ring shows for the keyboard only);
                        // Space and Enter open and close the details.
                        activeFocusOnTab: visible
                        Accessible.role: Accessible.Button
                        Accessible.name: notes.toggleLabel
                        Keys.onPressed: function (event) {
                            if (KeyboardRules.disclosureForKey(event.key, false, false) === KeyboardRules.Activate) {
                                event.accepted = true
                                notes.toggleDetails()
                            }
                        }
                        Text {
                            id: toggleText
                            text: notes.toggleLabel
                            textFormat: Text.PlainText
                            color: notes.accentColor
                            font.pixelSize: 12
                            font.underline: toggleArea.containsMouse
                        }
                        Text {
                            visible: notes.toggleShowsArrow
                            text: "\u25BE"
                            textFormat: Text.PlainText
                            color: notes.accentColor
                            font.pixelSize: 12
                            rotation: notes.arrowRotation
                            Behavior on rotation { enabled: !notes.reduceMotion; NumberAnimation { duration: 200 } }
                        }
                    }
                    // Beside the row, not in it: the row would lay the ring out
                    // as one of its items and push the rule below out of place.
                    FocusRing {
                        target: toggleRow
                        targetRadius: 3
                        shown: toggleRow.visible && toggleRow.activeFocus
                    }
                    MouseArea {
                        id: toggleArea
                        visible: block.isToggle
                        anchors.fill: toggleRow
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: notes.toggleDetails()
                    }
                }
            }
        }
    }
}
