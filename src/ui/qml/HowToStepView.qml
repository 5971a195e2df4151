import QtQuick
import QtQuick.Controls.Fusion

// One step of the instructions: its symbol in its colour, a title and a subtitle.
Column {
    id: step

    property string icon
    property color color
    property string title
    property string subtitle
    // The modifier key's glyph, drawn inside the command symbols.
    property string glyph
    property color secondaryColor

    spacing: 6

    WindowSymbol {
        objectName: "symbol"
        anchors.horizontalCenter: parent.horizontalCenter
        name: step.icon
        color: step.color
        size: 28
        glyph: step.glyph
    }

    Label {
        objectName: "title"
        anchors.horizontalCenter: parent.horizontalCenter
        text: step.title
        font.pixelSize: 12
        font.weight: Font.Medium
    }

    Label {
        objectName: "subtitle"
        anchors.horizontalCenter: parent.horizontalCenter
        text: step.subtitle
        font.pixelSize: 11
        color: step.secondaryColor
    }
}
