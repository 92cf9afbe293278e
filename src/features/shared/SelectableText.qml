import QtQuick

// Read-only text the user can select and copy. Always plain text: outside
// text (failure bodies, limit names, file names) must never render markup or
// load images.
TextEdit {
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    activeFocusOnPress: false
    selectedTextColor: color
    selectionColor: Qt.rgba(0.2, 0.5, 1.0, 0.35)
}
