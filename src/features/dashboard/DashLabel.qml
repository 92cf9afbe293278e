import QtQuick
import Tallybrook

// A text of the dashboard that can be selected and copied on its own.
TextEdit {
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    color: Theme.primary
    selectionColor: Theme.alpha(Theme.accent, 0.35)
    selectedTextColor: color
    font.pixelSize: Theme.bodySize
    activeFocusOnPress: false
}
