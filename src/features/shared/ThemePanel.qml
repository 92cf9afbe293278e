import QtQuick
import QtQuick.Controls.Basic
import Tallybrook

// The card style of the dashboard: the content padded on all sides over a
// rounded, translucent fill with a thin inside border. Set contentItem.
Control {
    id: panel
    property real cornerRadius: 12
    padding: 14

    background: Rectangle {
        radius: panel.cornerRadius
        color: Theme.panelFill
        border.color: Theme.panelBorder
        border.width: Theme.panelBorderWidth
    }
}
