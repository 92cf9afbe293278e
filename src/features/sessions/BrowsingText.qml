import QtQuick
import Tallybrook 1.0
import "../shared"

// A text of the History and Sessions tabs that the user can select and copy,
// on one line unless the view lets it wrap. One line keeps the line box of
// its font's own face, so that Chinese glyphs, drawn by a taller fallback
// face, neither lower its baseline nor make its row taller.
SelectableText {
    readonly property var lineBox: TextFit.lineBox(text, font)
    wrapMode: TextEdit.NoWrap
    topPadding: wrapMode === TextEdit.NoWrap ? lineBox.top : 0
    bottomPadding: wrapMode === TextEdit.NoWrap ? lineBox.bottom : 0
}
