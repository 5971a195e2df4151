import QtQuick
import Parlance.Ui

// The recording panel's content: cancel, pulsing dot, waveform or status, elapsed time, confirm;
// under the pill, the words recognised so far while the user speaks.
Item {
    id: view

    required property RecordingViewModel viewModel

    width: 280
    height: 82

    SystemPalette {
        id: systemPalette
        colorGroup: SystemPalette.Active
    }

    Rectangle {
        id: pill
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.9)
        border.color: Qt.rgba(1, 1, 1, 0.1)
        border.width: 0.5
        antialiasing: true
    }

    // Dragging the background moves the panel; the window never takes the keyboard focus.
    MouseArea {
        anchors.fill: pill
        property point pressedAt

        onPressed: mouse => pressedAt = Qt.point(mouse.x, mouse.y)
        onPositionChanged: mouse => {
            const window = view.Window.window
            window.x += mouse.x - pressedAt.x
            window.y += mouse.y - pressedAt.y
        }
    }

    Row {
        anchors.centerIn: pill
        spacing: 8

        CircleButton {
            id: cancelButton
            objectName: "cancelButton"
            anchors.verticalCenter: parent.verticalCenter
            fill: Qt.rgba(1, 1, 1, 0.15)
            enabled: !view.viewModel.isProcessing
            opacity: view.viewModel.isProcessing ? 0.5 : 1.0
            onClicked: view.viewModel.cancel()

            Symbol {
                anchors.centerIn: parent
                shape: "xmark"
                color: Qt.rgba(1, 1, 1, 0.9)
            }
        }

        Rectangle {
            id: recordingDot
            objectName: "recordingDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: "#ff3b30"
            visible: !view.viewModel.isProcessing

            SequentialAnimation on opacity {
                running: recordingDot.visible
                loops: Animation.Infinite
                NumberAnimation { from: 0.5; to: 1.0; duration: 800; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 1.0; to: 0.5; duration: 800; easing.type: Easing.InOutQuad }
            }
        }

        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 120
            height: 32

            // Native glyphs: the default distance-field text is antialiased per subpixel, which
            // leaves coloured fringes on a see-through window.
            Text {
                objectName: "statusText"
                anchors.centerIn: parent
                visible: view.viewModel.isProcessing
                text: view.viewModel.statusText
                color: Qt.rgba(1, 1, 1, 0.8)
                font.pixelSize: 12
                font.weight: Font.Medium
                renderType: Text.NativeRendering
            }

            AudioWaveformView {
                objectName: "waveform"
                anchors.centerIn: parent
                visible: !view.viewModel.isProcessing
                levels: view.viewModel.audioLevels
            }
        }

        Text {
            objectName: "elapsedTime"
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            horizontalAlignment: Text.AlignRight
            text: view.viewModel.formattedDuration
            color: Qt.rgba(1, 1, 1, 0.9)
            font.family: "monospace"
            font.pixelSize: 13
            font.weight: Font.Medium
            renderType: Text.NativeRendering
        }

        CircleButton {
            id: confirmButton
            objectName: "confirmButton"
            anchors.verticalCenter: parent.verticalCenter
            fill: view.viewModel.isProcessing ? Qt.rgba(1, 1, 1, 0.8) : "white"
            enabled: !view.viewModel.isProcessing
            onClicked: view.viewModel.stopRecording()

            Symbol {
                objectName: "checkmark"
                anchors.centerIn: parent
                visible: !view.viewModel.isProcessing
                shape: "checkmark"
                color: "black"
            }

            Spinner {
                objectName: "spinner"
                anchors.centerIn: parent
                visible: view.viewModel.isProcessing
            }
        }
    }

    // One line in the desktop's colours, the last words kept when it is too narrow for all.
    Rectangle {
        id: liveWordsLine
        objectName: "liveWordsLine"
        anchors.top: pill.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, liveWords.implicitWidth + 2 * radius)
        height: 22
        radius: 11
        visible: view.viewModel.liveWords.length > 0
        color: systemPalette.window
        border.color: systemPalette.mid
        border.width: 0.5
        antialiasing: true

        Text {
            id: liveWords
            objectName: "liveWords"
            anchors.fill: parent
            anchors.leftMargin: liveWordsLine.radius
            anchors.rightMargin: liveWordsLine.radius
            verticalAlignment: Text.AlignVCenter
            text: view.viewModel.liveWords
            elide: Text.ElideLeft
            maximumLineCount: 1
            textFormat: Text.PlainText
            color: systemPalette.windowText
            font.pixelSize: 12
            renderType: Text.NativeRendering
        }
    }
}
