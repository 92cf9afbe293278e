import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tallybrook
import "../shared"

// The hint shown while the tray icon may be out of reach.
ThemePanel {
    id: hint
    objectName: "hiddenIconHint"
    property var vm
    cornerRadius: 10
    padding: 12
    contentItem: RowLayout {
        spacing: 10
        Image {
            Layout.alignment: Qt.AlignTop
            source: Theme.symbol("menubar.rectangle", Theme.orange)
            cache: false
            sourceSize.width: 18
            sourceSize.height: 18
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 4
            DashLabel {
                text: hint.vm.texts.hintTitle
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
            }
            DashLabel {
                Layout.fillWidth: true
                text: hint.vm.texts.hintBody
                font.pixelSize: Theme.calloutSize
                color: Theme.secondary
                wrapMode: TextEdit.Wrap
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 6
            PushButton {
                objectName: "showMeHow"
                Layout.alignment: Qt.AlignRight
                text: hint.vm.texts.showMeHow
                prominent: true
                onClicked: hint.vm.showMenuBarHelp()
            }
            PushButton {
                objectName: "gotIt"
                Layout.alignment: Qt.AlignRight
                text: hint.vm.texts.gotIt
                onClicked: hint.vm.dismissHint()
            }
        }
    }
}
