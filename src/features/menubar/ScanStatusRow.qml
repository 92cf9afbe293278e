import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallybrook 1.0
import "../shared"

// The running scan: title, files processed, a bar and the current file.
ColumnLayout {
    id: root
    property var scan: ({})
    visible: scan.visible === true
    spacing: 5

    RowLayout {
        spacing: 6
        Layout.fillWidth: true
        Spinner { objectName: "scanSpinner" }
        Caption { text: root.scan.title || ""; textStyle: "caption"; font.weight: Font.Medium; wrapMode: TextEdit.NoWrap }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
        Caption { text: root.scan.countText || ""; wrapMode: TextEdit.NoWrap }
    }
    LinearBar { Layout.fillWidth: true; value: root.scan.progress || 0 }
    TextMetrics {
        id: fileMetrics
        text: root.scan.fileText || ""
        font.pixelSize: MenuBarStyle.size("caption2")
        elide: Text.ElideMiddle
        elideWidth: root.width
    }
    Caption {
        visible: (root.scan.fileText || "") !== ""
        Layout.fillWidth: true
        wrapMode: TextEdit.NoWrap
        text: fileMetrics.elidedText
    }
}
