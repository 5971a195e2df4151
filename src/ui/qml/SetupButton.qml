import QtQuick
import QtQuick.Controls.Fusion

// A button of the setup window: semibold white text, with an optional symbol after it, on a
// fill that may fade into a second colour from left to right.
Button {
    id: button

    property color fill
    property color fillEnd: fill
    property string trailingSymbol

    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    font.pixelSize: 11
    font.weight: Font.DemiBold

    contentItem: Row {
        spacing: 6

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: "white"
        }

        SetupSymbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.trailingSymbol !== ""
            shape: button.trailingSymbol
            color: "white"
            size: 11
        }
    }

    background: Rectangle {
        radius: 6
        opacity: button.down ? 0.8 : 1.0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: button.fill }
            GradientStop { position: 1; color: button.fillEnd }
        }
    }
}
