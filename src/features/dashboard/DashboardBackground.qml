import QtQuick
import Tallybrook

// The window background tinted by the Codex colour from the top-leading
// corner and by the Claude colour from the bottom-trailing one.
Canvas {
    id: canvas
    readonly property color base: Theme.windowBackground
    readonly property color codexTint: Theme.alpha(Theme.codex, 0.18)
    readonly property color claudeTint: Theme.alpha(Theme.claude, 0.10)
    onBaseChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        var ctx = getContext("2d")
        ctx.fillStyle = base
        ctx.fillRect(0, 0, width, height)
        var top = ctx.createLinearGradient(0, 0, width / 2, height / 2)
        top.addColorStop(0, codexTint)
        top.addColorStop(1, "transparent")
        ctx.fillStyle = top
        ctx.fillRect(0, 0, width, height)
        var bottom = ctx.createLinearGradient(width, height, width / 2, height / 2)
        bottom.addColorStop(0, claudeTint)
        bottom.addColorStop(1, "transparent")
        ctx.fillStyle = bottom
        ctx.fillRect(0, 0, width, height)
    }
}
