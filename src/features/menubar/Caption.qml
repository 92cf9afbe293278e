import QtQuick
import Tallybrook 1.0
import "../shared"

// Selectable plain text in one of the theme's text styles and colours.
SelectableText {
    property string textStyle: "caption2"
    property string role: "secondary"
    font.pixelSize: MenuBarStyle.size(textStyle)
    color: MenuBarStyle.roles[role] || MenuBarStyle.primary
    wrapMode: TextEdit.Wrap
}
