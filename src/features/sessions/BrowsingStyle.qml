import QtQuick

// The text styles and colours of the History and Sessions tabs, light or
// dark after the window palette.
QtObject {
    id: look
    property color windowColor: "white"
    readonly property bool dark: windowColor.hslLightness < 0.5

    readonly property color primary: dark ? "#f2f2f2" : "#1d1d1f"
    readonly property color secondary: dark ? "#a1a1a6" : "#6e6e73"
    readonly property color tertiary: dark ? "#6e6e73" : "#a1a1a6"
    readonly property color green: dark ? "#30d158" : "#248a3d"
    readonly property color blue: dark ? "#409cff" : "#0066cc"
    readonly property color orange: dark ? "#ff9f0a" : "#c93400"
    readonly property color purple: dark ? "#bf5af2" : "#8944ab"
    readonly property color red: dark ? "#ff453a" : "#d70015"
    readonly property color accent: blue
    readonly property color divider: dark ? "#3a3a3c" : "#d2d2d7"
    readonly property color background: dark ? "#1e1e1e" : "#ffffff"
    readonly property color sidebar: dark ? "#262626" : "#f5f5f7"
    readonly property color selection: dark ? "#0a4a8f" : "#cfe3fb"
    // The secondary colour at a given opacity, for cards and highlights.
    function wash(opacity) { return Qt.rgba(secondary.r, secondary.g, secondary.b, opacity) }
    // The card fill of the History tab, opaque so that the pieces of one card
    // drawn by several list rows never overlap into bands.
    readonly property color card: Qt.tint(background, wash(0.05))
    function tinted(c, opacity) { return Qt.rgba(c.r, c.g, c.b, opacity) }
    function tone(name) {
        switch (name) {
        case "green": return green
        case "blue": return blue
        case "orange": return orange
        case "purple": return purple
        case "secondary": return secondary
        default: return primary
        }
    }

    readonly property int largeTitle: 28
    readonly property int title2: 18
    readonly property int headline: 14
    readonly property int subheadline: 12
    readonly property int body: 14
    readonly property int callout: 13
    readonly property int caption: 11
    readonly property int caption2: 10
    readonly property string monospace: "DejaVu Sans Mono"
}
