import QtQuick
import QtQuick.Controls

// The metadata line of a session row; its items come from the view model.
Row {
    id: line
    property var items: []
    property BrowsingStyle style
    spacing: 8

    Repeater {
        model: line.items
        delegate: Item {
            id: cell
            readonly property var item: modelData
            implicitWidth: content.implicitWidth
            implicitHeight: content.implicitHeight
            width: implicitWidth
            height: implicitHeight
            Loader {
                id: content
                sourceComponent: item.kind === "project" ? project
                               : item.kind === "nickname" ? nickname
                               : item.kind === "subagents" ? subagents : plain
                property var item: cell.item
            }
            HoverHandler { id: hoverHelp }
            ToolTip.visible: hoverHelp.hovered && item.help !== ""
            ToolTip.text: item.help
            ToolTip.delay: 600
        }
    }

    Component {
        id: project
        Row {
            spacing: 3
            BrowsingIcon { symbol: "folder"; size: 10; color: style.secondary; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: item.text
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pixelSize: style.caption2
                color: style.secondary
            }
        }
    }
    Component {
        id: nickname
        Rectangle {
            implicitWidth: label.implicitWidth + 10
            implicitHeight: label.implicitHeight + 2
            radius: height / 2
            color: style.tinted(style.accent, 0.18)
            Text {
                id: label
                anchors.centerIn: parent
                text: item.text
                textFormat: Text.PlainText
                font.pixelSize: style.caption2
                color: style.primary
            }
        }
    }
    Component {
        id: subagents
        BrowsingIcon {
            symbol: "person-2-fill"
            size: 11
            color: style.purple
            Accessible.name: item.text
        }
    }
    Component {
        id: plain
        Text {
            text: item.text
            textFormat: Text.PlainText
            font.pixelSize: style.caption2
            color: item.kind === "updated" ? style.tertiary : style.secondary
        }
    }
}
