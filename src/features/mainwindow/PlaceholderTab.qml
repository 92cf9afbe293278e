import QtQuick
import Tallybrook

// Stands in for a tab whose view is not part of this build.
Item {
    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }
}
