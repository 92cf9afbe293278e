import QtQuick
import QtQuick.Controls
import Tallybrook 1.0
import "../shared"

// A switch whose label is led by one of our symbols.
ThemeSwitch {
    id: control
    property string symbol

    contentItem: Row {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        spacing: 6
        Image {
            source: Theme.symbol(control.symbol, control.palette.windowText)
            sourceSize: Qt.size(16, 16)
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.palette.windowText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
