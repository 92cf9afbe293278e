import QtQuick
import QtQuick.Layouts
import Tallybrook 1.0

// A caption led by one of our symbols, both in the line's colour (the orange
// warnings, the update line). The text wraps at the width the line is given
// and the line is exactly as tall as the wrapped text: a row layout kept the
// height of an earlier, narrower pass, and the item below was drawn over it.
Item {
    id: line
    property string symbol
    property alias text: label.text
    property color color: Theme.orange
    readonly property int symbolSize: 12
    readonly property int spacing: 5
    Layout.fillWidth: true
    implicitWidth: symbolSize + spacing + label.implicitWidth
    implicitHeight: Math.max(symbolSize + 2, label.implicitHeight)

    Image {
        source: Theme.symbol(line.symbol, line.color)
        sourceSize: Qt.size(line.symbolSize, line.symbolSize)
        width: line.symbolSize
        height: line.symbolSize
        y: 2
    }
    SettingsText {
        id: label
        x: line.symbolSize + line.spacing
        width: Math.max(0, line.width - x)
        caption: true
        color: line.color
    }
}
