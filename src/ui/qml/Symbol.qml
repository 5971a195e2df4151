import QtQuick

// The cross and the tick of the panel's buttons, drawn in a 14-pixel box with semibold strokes.
Canvas {
    id: symbol

    property string shape
    property color color

    width: 14
    height: 14
    onColorChanged: requestPaint()
    onShapeChanged: requestPaint()

    onPaint: {
        const context = getContext("2d")
        context.reset()
        context.strokeStyle = symbol.color
        context.lineWidth = 2
        context.lineCap = "round"
        context.lineJoin = "round"
        context.beginPath()
        if (symbol.shape === "xmark") {
            context.moveTo(2, 2)
            context.lineTo(12, 12)
            context.moveTo(12, 2)
            context.lineTo(2, 12)
        } else {
            context.moveTo(1.5, 7.5)
            context.lineTo(5.5, 11.5)
            context.lineTo(12.5, 2.5)
        }
        context.stroke()
    }
}
