import QtQuick
import QtQuick.Controls

// The metadata line of a session row; its items come from the view model.
Row {
    id: line
    property var items: []
    property BrowsingStyle look
    spacing: 8

    Repeater {
        model: line.items
        delegate: Item {
            id: cell
            readonly property var metaItem: modelData
            implicitWidth: content.implicitWidth
            implicitHeight: content.implicitHeight
            width: implicitWidth
            height: implicitHeight
            Loader {
                id: content
                sourceComponent: metaItem.kind === "project" ? project
                               : metaItem.kind === "nickname" ? nickname
                               : metaItem.kind === "subagents" ? subagents : plain
                property var entry: cell.metaItem
            }
            HoverHandler { id: hoverHelp }
            ToolTip.visible: hoverHelp.hovered && metaItem.help !== ""
            ToolTip.text: metaItem.help
            ToolTip.delay: 600
        }
    }

    Component {
        id: project
        Row {
            spacing: 3
            BrowsingIcon { symbol: "folder"; size: 10; color: look.secondary; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: entry.text
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pixelSize: look.caption2
                color: look.secondary
            }
        }
    }
    Component {
        id: nickname
        Rectangle {
            implicitWidth: label.implicitWidth + 10
            implicitHeight: label.implicitHeight + 2
            radius: height / 2
            color: look.tinted(look.accent, 0.18)
            Text {
                id: label
                anchors.centerIn: parent
                text: entry.text
                textFormat: Text.PlainText
                font.pixelSize: look.caption2
                color: look.primary
            }
        }
    }
    Component {
        id: subagents
        BrowsingIcon {
            symbol: "person-2-fill"
            size: 11
            color: look.purple
            Accessible.name: entry.text
        }
    }
    Component {
        id: plain
        Text {
            text: entry.text
            textFormat: Text.PlainText
            font.pixelSize: look.caption2
            color: entry.kind === "updated" ? look.tertiary : look.secondary
        }
    }
}
