import QtQuick
import QtQuick.Controls.Fusion

// One statistic on a card: its symbol, its value and what it counts.
Rectangle {
    id: card

    property string icon
    property string value
    property string label
    property color symbolColor
    property color secondaryColor

    radius: 8
    implicitHeight: column.implicitHeight + 24

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 4

        WindowSymbol {
            objectName: "symbol"
            anchors.horizontalCenter: parent.horizontalCenter
            name: card.icon
            color: card.symbolColor
            size: 22
        }

        Label {
            objectName: "value"
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.value
            font.pixelSize: 18
            font.bold: true
        }

        Label {
            objectName: "label"
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.label
            font.pixelSize: 11
            color: card.secondaryColor
        }
    }
}
