import QtQuick

// A symbol of the windows, named like the system symbols the texts refer to, drawn in a square
// of `size` pixels so that it needs no icon theme. The command symbols carry the modifier key's
// glyph, which is a word on desktops whose key has no symbol.
Canvas {
    id: symbol

    property string name
    property color color
    property real size: 16
    property string glyph

    readonly property bool isKey: name === "command.circle" || name === "command.circle.fill"

    width: size
    height: size
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onSizeChanged: requestPaint()

    onPaint: {
        const c = getContext("2d")
        const s = size
        const line = Math.max(1.2, s / 14)
        c.reset()
        c.strokeStyle = symbol.color
        c.fillStyle = symbol.color
        c.lineWidth = line
        c.lineCap = "round"
        c.lineJoin = "round"

        function circle(radius) {
            c.beginPath()
            c.arc(s / 2, s / 2, radius, 0, 2 * Math.PI)
        }
        function hands(radius) {
            c.beginPath()
            c.moveTo(s / 2, s / 2 - radius)
            c.lineTo(s / 2, s / 2)
            c.lineTo(s / 2 + radius * 0.7, s / 2)
            c.stroke()
        }

        switch (name) {
        case "command.circle.fill":
            circle(s / 2)
            c.fill()
            break
        case "command.circle":
            circle(s / 2 - line / 2)
            c.stroke()
            break
        case "checkmark.circle.fill":
            circle(s / 2)
            c.fill()
            c.strokeStyle = "white"
            c.lineWidth = s / 10
            c.beginPath()
            c.moveTo(s * 0.3, s * 0.52)
            c.lineTo(s * 0.44, s * 0.66)
            c.lineTo(s * 0.7, s * 0.36)
            c.stroke()
            break
        case "waveform": {
            const heights = [0.3, 0.6, 1.0, 0.7, 0.45, 0.8, 0.35]
            const step = s / heights.length
            c.lineWidth = step * 0.55
            for (let i = 0; i < heights.length; ++i) {
                const x = step * (i + 0.5)
                const half = Math.max(heights[i] * (s / 2 - c.lineWidth / 2), 0.5)
                c.beginPath()
                c.moveTo(x, s / 2 - half)
                c.lineTo(x, s / 2 + half)
                c.stroke()
            }
            break
        }
        case "arrow.right":
            c.beginPath()
            c.moveTo(s * 0.15, s / 2)
            c.lineTo(s * 0.85, s / 2)
            c.moveTo(s * 0.55, s * 0.22)
            c.lineTo(s * 0.85, s / 2)
            c.lineTo(s * 0.55, s * 0.78)
            c.stroke()
            break
        case "text.word.spacing":
            // Two words with the space between them marked.
            c.beginPath()
            c.moveTo(s * 0.1, s * 0.2)
            c.lineTo(s * 0.1, s * 0.8)
            c.moveTo(s * 0.9, s * 0.2)
            c.lineTo(s * 0.9, s * 0.8)
            c.moveTo(s * 0.25, s / 2)
            c.lineTo(s * 0.75, s / 2)
            c.moveTo(s * 0.38, s * 0.36)
            c.lineTo(s * 0.25, s / 2)
            c.lineTo(s * 0.38, s * 0.64)
            c.moveTo(s * 0.62, s * 0.36)
            c.lineTo(s * 0.75, s / 2)
            c.lineTo(s * 0.62, s * 0.64)
            c.stroke()
            break
        case "clock":
            circle(s / 2 - line / 2)
            c.stroke()
            hands(s * 0.3)
            break
        case "clock.arrow.circlepath":
            // An arc turning back on itself around the clock's hands.
            c.beginPath()
            c.arc(s / 2, s / 2, s / 2 - line, 1.1 * Math.PI, 2.9 * Math.PI)
            c.stroke()
            c.beginPath()
            c.moveTo(s * 0.02, s * 0.3)
            c.lineTo(s * 0.08, s * 0.5)
            c.lineTo(s * 0.28, s * 0.42)
            c.stroke()
            hands(s * 0.25)
            break
        case "trash":
            c.beginPath()
            c.moveTo(s * 0.12, s * 0.22)
            c.lineTo(s * 0.88, s * 0.22)
            c.moveTo(s * 0.38, s * 0.22)
            c.lineTo(s * 0.4, s * 0.08)
            c.lineTo(s * 0.6, s * 0.08)
            c.lineTo(s * 0.62, s * 0.22)
            c.moveTo(s * 0.22, s * 0.22)
            c.lineTo(s * 0.28, s * 0.92)
            c.lineTo(s * 0.72, s * 0.92)
            c.lineTo(s * 0.78, s * 0.22)
            c.moveTo(s * 0.42, s * 0.38)
            c.lineTo(s * 0.42, s * 0.76)
            c.moveTo(s * 0.58, s * 0.38)
            c.lineTo(s * 0.58, s * 0.76)
            c.stroke()
            break
        }
    }

    Text {
        anchors.centerIn: parent
        visible: symbol.isKey
        text: symbol.glyph
        color: symbol.name === "command.circle.fill" ? "white" : symbol.color
        font.pixelSize: symbol.glyph.length > 1 ? symbol.size * 0.3 : symbol.size * 0.55
        font.bold: true
    }
}
