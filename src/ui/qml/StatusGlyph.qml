import QtQuick

// A 16-pixel circled mark beside a status line: "check" (ready) or "arrowDown" (to download).
Canvas {
    id: glyph

    property string shape: "check"
    property color color

    width: 16
    height: 16
    onColorChanged: requestPaint()
    onShapeChanged: requestPaint()

    onPaint: {
        const context = getContext("2d")
        context.reset()
        context.strokeStyle = glyph.color
        context.lineWidth = 1.5
        context.lineCap = "round"
        context.lineJoin = "round"
        context.beginPath()
        context.arc(8, 8, 7, 0, 2 * Math.PI)
        context.stroke()
        context.beginPath()
        if (glyph.shape === "check") {
            context.moveTo(4.5, 8.5)
            context.lineTo(7, 11)
            context.lineTo(11.5, 5.5)
        } else {
            context.moveTo(8, 4)
            context.lineTo(8, 11.5)
            context.moveTo(5, 8.5)
            context.lineTo(8, 11.5)
            context.lineTo(11, 8.5)
        }
        context.stroke()
    }
}
