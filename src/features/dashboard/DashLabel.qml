import QtQuick
import Tallybrook
import "../shared"

// A dashboard text that can be selected and copied on its own, on one line
// unless the view lets it wrap.
SelectableText {
    wrapMode: TextEdit.NoWrap
    color: Theme.primary
    selectionColor: Theme.alpha(Theme.accent, 0.35)
    font.pixelSize: Theme.bodySize
}
