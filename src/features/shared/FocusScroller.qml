import QtQuick
import Tallybrook 1.0

// Keeps the item that has the keyboard focus in view inside `flickable`
// (a ScrollView's contentItem): Tab never moves the focus to a control
// scrolled out of sight.
QtObject {
    id: scroller
    property Flickable flickable
    property real margin: 12

    function reveal(item) {
        if (!flickable || !item) {
            return
        }
        let inside = false
        for (let up = item.parent; up; up = up.parent) {
            if (up === flickable.contentItem) {
                inside = true
                break
            }
        }
        if (!inside) {
            return
        }
        const box = item.mapToItem(flickable.contentItem, 0, 0, item.width, item.height)
        flickable.contentY = KeyboardRules.revealOffset(flickable.contentY, flickable.height, flickable.contentHeight,
                                                        box.y, box.height, scroller.margin)
    }

    property Connections watch: Connections {
        target: scroller.flickable ? scroller.flickable.Window.window : null
        ignoreUnknownSignals: true
        function onActiveFocusItemChanged() {
            scroller.reveal(scroller.flickable.Window.window.activeFocusItem)
        }
    }
}
