import QtQuick
import QtQuick.Layouts

// A help caption: caption size, secondary colour, as many lines as it needs.
SettingsText {
    caption: true
    secondary: true
    Layout.fillWidth: true
}
