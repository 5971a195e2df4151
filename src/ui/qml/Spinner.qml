import QtQuick

// A small turning arc that says the text is on its way.
Canvas {
    id: spinner

    width: 12
    height: 12

    onPaint: {
        const context = getContext("2d")
        context.reset()
        context.lineWidth = 1.75
        context.lineCap = "round"
        context.strokeStyle = Qt.rgba(0, 0, 0, 0.25)
        context.beginPath()
        context.arc(width / 2, height / 2, width / 2 - 1, 0, 2 * Math.PI)
        context.stroke()
        context.strokeStyle = Qt.rgba(0, 0, 0, 0.75)
        context.beginPath()
        context.arc(width / 2, height / 2, width / 2 - 1, 0, 1.5 * Math.PI)
        context.stroke()
    }

    RotationAnimator on rotation {
        running: spinner.visible
        loops: Animation.Infinite
        from: 0
        to: 360
        duration: 1000
    }
}
