import QtQuick
import Tallybrook

// The History and Sessions tabs' reading of the shared theme, plus the few
// colours only they use.
QtObject {
    readonly property bool dark: Theme.dark

    readonly property color primary: Theme.primary
    readonly property color secondary: Theme.secondary
    readonly property color tertiary: Theme.tertiary
    readonly property color green: Theme.green
    readonly property color blue: Theme.blue
    readonly property color orange: Theme.orange
    readonly property color red: Theme.red
    readonly property color accent: Theme.accent
    readonly property color purple: dark ? "#da8fff" : "#8944ab"
    readonly property color divider: Theme.alpha(Theme.foreground, 0.12)
    readonly property color background: Theme.materialBase
    readonly property color sidebar: Theme.windowBackground
    readonly property color selection: Theme.alpha(Theme.accent, dark ? 0.45 : 0.18)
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
    readonly property int headline: Theme.headlineSize
    readonly property int subheadline: Theme.subheadlineSize
    readonly property int body: Theme.bodySize
    readonly property int callout: Theme.calloutSize
    readonly property int caption: Theme.captionSize
    readonly property int caption2: Theme.caption2Size
    readonly property string monospace: "DejaVu Sans Mono"
}
