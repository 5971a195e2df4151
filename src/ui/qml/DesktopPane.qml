import QtQuick
import QtQuick.Controls.Fusion

// A pane whose controls draw with the desktop's colours: the style brings a palette of its own,
// while the application's follows the desktop (and whatever the application sets).
Pane {
    SystemPalette { id: desktopColours }
    palette.window: desktopColours.window
    palette.windowText: desktopColours.windowText
    palette.base: desktopColours.base
    palette.alternateBase: desktopColours.alternateBase
    palette.text: desktopColours.text
    palette.button: desktopColours.button
    palette.buttonText: desktopColours.buttonText
    palette.light: desktopColours.light
    palette.midlight: desktopColours.midlight
    palette.mid: desktopColours.mid
    palette.dark: desktopColours.dark
    palette.shadow: desktopColours.shadow
    palette.highlight: desktopColours.highlight
    palette.highlightedText: desktopColours.highlightedText
    palette.placeholderText: desktopColours.placeholderText
}
