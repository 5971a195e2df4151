import QtQuick

// A 32 × 32 round button without a focus frame: the panel never holds the keyboard focus.
Item {
    id: button

    property color fill
    signal clicked()

    width: 32
    height: 32

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.fill
        antialiasing: true
    }

    MouseArea {
        anchors.fill: parent
        enabled: button.enabled
        onClicked: button.clicked()
    }
}
