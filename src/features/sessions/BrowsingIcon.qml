import QtQuick
import QtQuick.Controls.impl

// One of the tabs' symbols, tinted.
IconImage {
    property string symbol
    property int size: 12
    source: symbol ? "qrc:/Tallybrook/sessions/icons/" + symbol + ".svg" : ""
    sourceSize.width: size
    sourceSize.height: size
    width: size
    height: size
}
