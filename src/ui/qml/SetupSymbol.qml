import QtQuick

// The small pictures of the setup window, drawn at any size in one colour: filled circles with a
// tick or a raised hand, a download arrow in a ring, a clipboard, an arrow and a keyboard.
Canvas {
    id: symbol

    property string shape
    property color color
    property real size: 20

    width: size
    height: size
    onColorChanged: requestPaint()
    onShapeChanged: requestPaint()
    onSizeChanged: requestPaint()

    onPaint: {
        const s = width
        const context = getContext("2d")
        context.reset()
        context.lineCap = "round"
        context.lineJoin = "round"
        context.fillStyle = symbol.color
        context.strokeStyle = symbol.color

        function line(points) {
            context.beginPath()
            context.moveTo(points[0][0] * s, points[0][1] * s)
            for (let i = 1; i < points.length; ++i)
                context.lineTo(points[i][0] * s, points[i][1] * s)
            context.stroke()
        }
        function disc() {
            context.beginPath()
            context.arc(s / 2, s / 2, s / 2, 0, 2 * Math.PI)
            context.fill()
            context.fillStyle = "white"
            context.strokeStyle = "white"
        }

        switch (symbol.shape) {
        case "checkmark.circle.fill":
            disc()
            context.lineWidth = s * 0.1
            line([[0.28, 0.52], [0.44, 0.67], [0.72, 0.36]])
            break
        case "hand.raised.circle.fill":
            disc()
            context.lineWidth = s * 0.085
            const tops = [0.33, 0.26, 0.28, 0.35]
            for (let finger = 0; finger < 4; ++finger)
                line([[0.38 + finger * 0.09, 0.6], [0.38 + finger * 0.09, tops[finger]]])
            line([[0.37, 0.64], [0.28, 0.52]])
            context.beginPath()
            context.roundedRect(0.34 * s, 0.48 * s, 0.35 * s, 0.28 * s, 0.1 * s, 0.1 * s)
            context.fill()
            break
        case "arrow.down.circle":
            context.lineWidth = s * 0.07
            context.beginPath()
            context.arc(s / 2, s / 2, s * 0.46, 0, 2 * Math.PI)
            context.stroke()
            line([[0.5, 0.27], [0.5, 0.71]])
            line([[0.33, 0.54], [0.5, 0.71], [0.67, 0.54]])
            break
        case "doc.on.clipboard":
            context.lineWidth = s * 0.07
            context.beginPath()
            context.roundedRect(0.2 * s, 0.16 * s, 0.6 * s, 0.76 * s, 0.08 * s, 0.08 * s)
            context.stroke()
            context.beginPath()
            context.roundedRect(0.35 * s, 0.08 * s, 0.3 * s, 0.15 * s, 0.04 * s, 0.04 * s)
            context.fill()
            line([[0.34, 0.45], [0.66, 0.45]])
            line([[0.34, 0.6], [0.66, 0.6]])
            line([[0.34, 0.75], [0.56, 0.75]])
            break
        case "arrow.right":
            context.lineWidth = s * 0.12
            line([[0.15, 0.5], [0.85, 0.5]])
            line([[0.55, 0.22], [0.85, 0.5], [0.55, 0.78]])
            break
        case "keyboard":
            context.lineWidth = s * 0.07
            context.beginPath()
            context.roundedRect(0.06 * s, 0.22 * s, 0.88 * s, 0.56 * s, 0.1 * s, 0.1 * s)
            context.stroke()
            for (let row = 0; row < 2; ++row)
                for (let key = 0; key < 5; ++key)
                    context.fillRect((0.18 + key * 0.15) * s, (0.33 + row * 0.13) * s, 0.08 * s, 0.08 * s)
            context.fillRect(0.3 * s, 0.6 * s, 0.4 * s, 0.07 * s)
            break
        }
    }
}
