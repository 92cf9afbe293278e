import QtQuick

// Keeps a detail list at its top, header included, from the moment a new
// detail arrives until the user scrolls. The header settles its height over
// several layouts (a two-line title, the sub-agents, a list made visible only
// now), and while it grows the list keeps its first row in place, which
// would scroll the header out of sight.
QtObject {
    id: anchor
    property Flickable list
    property bool holding: false

    function restart() {
        holding = true
        toTop()
    }
    function toTop() {
        if (list)
            list.contentY = list.originY - list.topMargin
    }
    function release() { holding = false }

    property Connections follow: Connections {
        target: anchor.list
        function onOriginYChanged() { if (anchor.holding) anchor.toTop() }
        function onContentHeightChanged() { if (anchor.holding) anchor.toTop() }
        function onHeightChanged() { if (anchor.holding) anchor.toTop() }
        function onVisibleChanged() { if (anchor.holding) anchor.toTop() }
        function onMovementStarted() { anchor.release() }
    }
}
