import QtQuick
import QtQuick.Controls
import Tallybrook 1.0
import "../shared"

// The metadata line of a session row; its items come from the view model.
// Each item gets its own width while the line has room; when it has not,
// the items give way in the view model's order (the project label first),
// each eliding with "…" down to its first few characters before the next
// one starts to give, so that no name shrinks to a bare "…" while its
// neighbour keeps its full width. Every text sits on one baseline.
Item {
    id: line
    property var items: []
    property BrowsingStyle look
    readonly property real spacing: 8
    // The natural width of each item, and the width of its first few
    // characters with "…", measured by its cell.
    property var naturalWidths: []
    property var minimumWidths: []
    // How many characters of a name stay before its neighbour gives way.
    readonly property int keptCharacters: 3
    readonly property var widths: {
        const minimum = []
        const order = []
        for (let i = 0; i < items.length; ++i) {
            minimum.push(items[i].giveWay < 0 ? naturalWidths[i] || 0 : minimumWidths[i] || 24)
            if (items[i].giveWay >= 0)
                order.push(i)
        }
        order.sort(function (a, b) { return items[a].giveWay - items[b].giveWay })
        return TextFit.fitWidths(naturalWidths, minimum, order, spacing, width)
    }
    implicitWidth: {
        let total = 0
        for (let i = 0; i < naturalWidths.length; ++i)
            total += naturalWidths[i] + (i > 0 ? spacing : 0)
        return total
    }
    implicitHeight: lineMetrics.height

    FontMetrics { id: lineMetrics; font.pixelSize: look.caption2 }

    // What stays of a text that gives way: its first characters and "…".
    function kept(text) {
        return text.length > keptCharacters ? text.slice(0, keptCharacters) + "\u2026" : text
    }

    function measure() {
        const measured = []
        const kept = []
        for (let i = 0; i < cells.count; ++i) {
            const cell = cells.itemAt(i)
            measured.push(cell ? cell.naturalWidth : 0)
            kept.push(cell ? Math.min(cell.naturalWidth, cell.minimumWidth) : 0)
        }
        naturalWidths = measured
        minimumWidths = kept
    }

    Repeater {
        id: cells
        model: line.items
        onItemAdded: line.measure()
        onItemRemoved: line.measure()
        delegate: Item {
            id: cell
            readonly property var metaItem: modelData
            readonly property real naturalWidth: content.item ? content.item.naturalWidth : 0
            readonly property real minimumWidth: content.item ? content.item.minimumWidth : 0
            onNaturalWidthChanged: line.measure()
            onMinimumWidthChanged: line.measure()
            x: {
                let left = 0
                for (let i = 0; i < index; ++i)
                    left += (line.widths[i] || 0) + line.spacing
                return left
            }
            width: line.widths[index] !== undefined ? line.widths[index] : naturalWidth
            height: line.height
            Loader {
                id: content
                width: cell.width
                height: cell.height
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
        Item {
            readonly property real naturalWidth: folder.width + 3 + name.implicitWidth
            readonly property real minimumWidth: folder.width + 3 + Math.ceil(keptText.advanceWidth) + 1
            TextMetrics { id: keptText; font: name.font; text: line.kept(entry.text) }
            BrowsingIcon { id: folder; symbol: "folder"; size: 10; color: look.secondary; anchors.verticalCenter: parent.verticalCenter }
            LineText {
                id: name
                x: folder.width + 3
                width: parent.width - x
                text: entry.text
                elide: Text.ElideRight
                font.pixelSize: look.caption2
                color: look.secondary
            }
        }
    }
    Component {
        id: nickname
        Item {
            readonly property real naturalWidth: label.implicitWidth + 10
            readonly property real minimumWidth: Math.ceil(keptNickname.advanceWidth) + 11
            TextMetrics { id: keptNickname; font: label.font; text: line.kept(entry.text) }
            Rectangle {
                width: parent.width
                height: parent.height + 2
                y: -1
                radius: height / 2
                color: look.tinted(look.accent, 0.18)
            }
            LineText {
                id: label
                x: 5
                width: parent.width - 10
                text: entry.text
                elide: Text.ElideRight
                font.pixelSize: look.caption2
                color: look.primary
            }
        }
    }
    Component {
        id: subagents
        Item {
            readonly property real naturalWidth: 11
            readonly property real minimumWidth: 11
            BrowsingIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "person-2-fill"
                size: 11
                color: look.purple
                Accessible.name: entry.text
            }
        }
    }
    Component {
        id: plain
        LineText {
            id: plainText
            readonly property real naturalWidth: implicitWidth
            readonly property real minimumWidth: Math.ceil(keptPlain.advanceWidth) + 1
            TextMetrics { id: keptPlain; font: plainText.font; text: line.kept(plainText.text) }
            text: entry.text
            elide: Text.ElideRight
            font.pixelSize: look.caption2
            color: entry.kind === "updated" || entry.kind === "timeRange" ? look.tertiary : look.secondary
        }
    }
}
