import QtQuick
import Tallybrook 1.0

// One of the menu bar's symbols (icons/<symbol>.svg), drawn in a colour.
Image {
    property string symbol: ""
    property int size: 14
    property color color: MenuBarStyle.primary
    source: MenuBarStyle.icon(symbol, color)
    sourceSize: Qt.size(size * Screen.devicePixelRatio, size * Screen.devicePixelRatio)
    width: size
    height: size
    smooth: true
}
