import QtQuick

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
    color: secondary ? Qt.rgba(systemPalette.windowText.r, systemPalette.windowText.g, systemPalette.windowText.b, 0.62)
                     : systemPalette.windowText
    selectionColor: systemPalette.highlight
    selectedTextColor: systemPalette.highlightedText
}
