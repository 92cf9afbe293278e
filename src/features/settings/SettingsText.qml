import QtQuick
import Tallybrook 1.0

// Selectable, read-only plain text: the settings content can be selected
// and copied anywhere.
TextEdit {
    id: label
    property bool caption: false
    property bool secondary: false
    property bool monospaced: false

    readOnly: true
    selectByMouse: true
    persistentSelection: false
    activeFocusOnPress: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    font.pixelSize: caption ? 11 : 13
    font.family: monospaced ? "monospace" : font.family
    color: secondary ? Theme.secondary : Theme.primary
    selectionColor: palette.highlight
    selectedTextColor: palette.highlightedText
}
