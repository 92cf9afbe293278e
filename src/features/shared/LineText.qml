import QtQuick
import Tallybrook 1.0

// One line of plain text in the line box of its font's own face: a line
// that a fallback face draws in part (Chinese glyphs are taller than Latin
// ones) keeps the height and baseline of any other line of that font.
Text {
    readonly property var lineBox: TextFit.lineBox(text, font)
    textFormat: Text.PlainText
    maximumLineCount: 1
    topPadding: lineBox.top
    bottomPadding: lineBox.bottom
}
