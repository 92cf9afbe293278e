import QtQuick
import Tallybrook 1.0

// Selectable, read-only plain text: the settings content can be selected
// and copied anywhere.
TextEdit {
    id: label
    property bool caption: false
    property bool secondary: false
    property bool monospaced: false
    readonly property SystemPalette systemPalette: SystemPalette {}

    readOnly: true
    selectByMouse: true
    persistentSelection: false
    activeFocusOnPress: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    font.pixelSize: caption ? 11 : 13
    font.family: monospaced ? "monospace" : font.family
    color: secondary ? Theme.secondary : Theme.primary
    selectionColor: systemPalette.highlight
    selectedTextColor: systemPalette.highlightedText
}
