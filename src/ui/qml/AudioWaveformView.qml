import QtQuick

// The level history as bars, oldest on the left, centred on the row's middle line.
Item {
    id: waveform

    property var levels: []
    readonly property int barWidth: 2
    readonly property int barSpacing: 2
    readonly property real fullHeight: 28
    readonly property real minimumHeight: 4

    implicitWidth: levels.length * (barWidth + barSpacing) - barSpacing
    implicitHeight: 32
    // Levels above 0 dB are not capped; their bars stay inside the row.
    clip: true

    Repeater {
        model: waveform.levels.length

        Rectangle {
            required property int index
            x: index * (waveform.barWidth + waveform.barSpacing)
            y: (waveform.height - height) / 2
            width: waveform.barWidth
            height: Math.max(waveform.levels[index] * waveform.fullHeight, waveform.minimumHeight)
            radius: width / 2
            color: Qt.rgba(1, 1, 1, 0.85)
        }
    }
}
