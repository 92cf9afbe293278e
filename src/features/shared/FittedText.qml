import QtQuick
import QtQuick.Controls
import Tallybrook 1.0

// A read-only text the user can select and copy, shortened with "…" to at
// most `maximumLines` lines of its width: at its end, or in its middle for a
// path. While it is shortened its hover help shows the whole text, a
// selection takes the whole text and a copy copies the whole text, never the
// shortened one.
SelectableText {
    id: fitted
    property string fullText
    property int maximumLines: 2
    property bool elideMiddle: false
    readonly property real room: width - leftPadding - rightPadding
    readonly property bool shortened: TextFit.isShortened(text, fullText)

    wrapMode: TextEdit.NoWrap
    activeFocusOnPress: true
    text: room <= 0 ? fullText
        : elideMiddle ? TextFit.elidePath(fullText, font, room, maximumLines)
        : TextFit.elideLines(fullText, font, room, maximumLines)

    onSelectedTextChanged: {
        if (shortened && selectedText !== "" && (selectionStart > 0 || selectionEnd < length))
            selectAll()
    }
    Keys.onPressed: function (event) {
        if (shortened && selectedText !== "" && event.matches(StandardKey.Copy)) {
            TextFit.copy(fullText)
            event.accepted = true
        }
    }

    HoverHandler { id: hoverHelp }
    ToolTip.visible: shortened && hoverHelp.hovered
    ToolTip.text: fullText
    ToolTip.delay: 600
}
