import QtQuick
import "../shared"

// A text of the History and Sessions tabs that the user can select and copy,
// on one line unless the view lets it wrap. Texts inside a clickable list row
// stay plain Text: a press on a selectable text would not reach the row.
SelectableText {
    wrapMode: TextEdit.NoWrap
}
