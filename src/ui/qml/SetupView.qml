import QtQuick
import QtQuick.Layouts
import Parlance.Ui

// The first-run setup window: the application's icon and name, the accessibility permission
// (or the clipboard-mode notice of a restricted build), the speech model, and the way on.
// Colours follow the desktop's palette; the coloured cards are tints at a tenth of their colour.
Rectangle {
    id: view

    required property SetupViewModel viewModel

    readonly property color textColour: systemPalette.windowText
    readonly property color secondaryColour: tint(textColour, 0.6)
    readonly property color accentColour: systemPalette.highlight
    readonly property color green: windowIsDark ? "#30d158" : "#28a745"
    readonly property color orange: windowIsDark ? "#ff9f0a" : "#f08c00"
    readonly property color blue: windowIsDark ? "#0a84ff" : "#007aff"
    readonly property int captionSize: 11
    readonly property int subheadlineSize: 13
    readonly property int title3Size: 16
    readonly property bool pulseAnimation: Window.window !== null && Window.window.visible
    // In a Wayland session the Wayland card takes the room of the icon, the tagline and the gaps.
    readonly property bool compact: viewModel.waylandTrigger !== null

    function tint(colour, alpha) {
        return Qt.rgba(colour.r, colour.g, colour.b, alpha)
    }

    implicitWidth: 420
    implicitHeight: 500
    color: systemPalette.window

    SystemPalette {
        id: systemPalette
        colorGroup: SystemPalette.Active
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width
        spacing: 10

        // The icon in a softly pulsing circle.
        Item {
            objectName: "headerIcon"
            visible: !view.compact
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 120
            implicitHeight: 120

            Rectangle {
                // A top-to-bottom gradient turned a quarter to the left runs from the top-left
                // corner to the bottom-right one; the circle does not change by turning.
                anchors.fill: parent
                radius: width / 2
                rotation: -45
                gradient: Gradient {
                    GradientStop { position: 0; color: view.tint(view.accentColour, 0.3) }
                    GradientStop { position: 1; color: view.tint(view.accentColour, 0.1) }
                }
            }

            Image {
                anchors.centerIn: parent
                width: 64
                height: 64
                sourceSize: Qt.size(64, 64)
                source: "qrc:/parlance/ui/parlance.svg"
            }

            SequentialAnimation on scale {
                running: view.pulseAnimation
                loops: Animation.Infinite
                NumberAnimation { to: 1.05; duration: 1500; easing.type: Easing.InOutQuad }
                NumberAnimation { to: 1.0; duration: 1500; easing.type: Easing.InOutQuad }
            }
        }

        Text {
            objectName: "appName"
            Layout.alignment: Qt.AlignHCenter
            text: view.viewModel.appName
            color: view.textColour
            font.pixelSize: 24
            font.bold: true
        }

        Text {
            objectName: "tagline"
            visible: !view.compact
            Layout.alignment: Qt.AlignHCenter
            text: view.viewModel.tagline
            color: view.secondaryColour
            font.pixelSize: view.subheadlineSize
        }

        Item { visible: !view.compact; implicitHeight: 10 }

        Rectangle {
            id: permissionCard

            readonly property int card: view.viewModel.permissionCard
            readonly property bool clipboardMode: card === SetupViewModel.ClipboardMode
            readonly property bool granted: card === SetupViewModel.Enabled

            objectName: "permissionCard"
            Layout.fillWidth: true
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            implicitHeight: permissionContent.implicitHeight + 24
            radius: 12
            color: clipboardMode ? view.tint(view.textColour, 0.05)
                                 : view.tint(granted ? view.green : view.orange, 0.1)

            ColumnLayout {
                id: permissionContent
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8

                RowLayout {
                    spacing: 8

                    SetupSymbol {
                        objectName: "permissionSymbol"
                        shape: permissionCard.clipboardMode ? "doc.on.clipboard"
                             : permissionCard.granted ? "checkmark.circle.fill" : "hand.raised.circle.fill"
                        color: permissionCard.clipboardMode ? view.blue : permissionCard.granted ? view.green : view.orange
                    }

                    Text {
                        objectName: "permissionTitle"
                        Layout.fillWidth: true
                        text: view.viewModel.permissionTitle
                        color: view.textColour
                        font.pixelSize: permissionCard.clipboardMode ? view.subheadlineSize : view.title3Size
                        font.weight: Font.DemiBold
                    }
                }

                Text {
                    objectName: "permissionCaption"
                    Layout.fillWidth: true
                    visible: !permissionCard.granted
                    text: permissionCard.clipboardMode ? view.viewModel.clipboardModeCaption
                                                       : view.viewModel.permissionExplanation
                    color: view.secondaryColour
                    font.pixelSize: view.captionSize
                    wrapMode: Text.WordWrap
                }

                SetupButton {
                    objectName: "grantButton"
                    visible: permissionCard.card === SetupViewModel.Required
                    text: "Grant Permission"
                    fill: view.orange
                    onClicked: view.viewModel.grantPermission()
                }

                RowLayout {
                    visible: permissionCard.card === SetupViewModel.Waiting
                    spacing: 8

                    Text {
                        objectName: "waitingText"
                        Layout.fillWidth: true
                        text: view.viewModel.waitingText
                        color: view.orange
                        font.pixelSize: view.captionSize
                        wrapMode: Text.WordWrap
                    }

                    SetupButton {
                        objectName: "openSettingsButton"
                        text: view.viewModel.openSettingsText
                        fill: view.orange
                        onClicked: view.viewModel.openAccessibilitySettings()
                    }
                }
            }
        }

        Rectangle {
            id: modelCard

            readonly property int row: view.viewModel.modelCard

            objectName: "modelCard"
            Layout.fillWidth: true
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            implicitHeight: modelContent.implicitHeight + 24
            radius: 12
            color: view.tint(row === SetupViewModel.Ready ? view.green : view.blue, 0.1)

            Behavior on color {
                ColorAnimation { duration: 500; easing.type: Easing.OutBack }
            }

            Item {
                id: modelContent
                anchors.fill: parent
                anchors.margins: 12
                implicitHeight: modelCard.row === SetupViewModel.Ready ? readyRow.implicitHeight
                              : modelCard.row === SetupViewModel.Download ? downloadRow.implicitHeight
                              : loadingColumn.implicitHeight

                RowLayout {
                    id: readyRow
                    objectName: "modelReadyRow"
                    anchors.fill: parent
                    visible: modelCard.row === SetupViewModel.Ready
                    spacing: 8

                    SetupSymbol {
                        shape: "checkmark.circle.fill"
                        color: view.green
                    }

                    Text {
                        objectName: "readyModelLabel"
                        Layout.fillWidth: true
                        text: view.viewModel.modelLabel
                        color: view.textColour
                        font.pixelSize: view.subheadlineSize
                    }

                    Text {
                        objectName: "readyText"
                        text: "Ready"
                        color: view.green
                        font.pixelSize: view.captionSize
                    }
                }

                RowLayout {
                    id: downloadRow
                    objectName: "modelDownloadRow"
                    anchors.fill: parent
                    visible: modelCard.row === SetupViewModel.Download
                    spacing: 8

                    SetupSymbol {
                        shape: "arrow.down.circle"
                        color: view.blue
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2

                        Text {
                            objectName: "downloadModelLabel"
                            Layout.fillWidth: true
                            text: view.viewModel.modelLabel
                            color: view.textColour
                            font.pixelSize: view.subheadlineSize
                        }

                        Text {
                            objectName: "downloadCaption"
                            Layout.fillWidth: true
                            text: view.viewModel.downloadCaption
                            color: view.secondaryColour
                            font.pixelSize: view.captionSize
                            wrapMode: Text.WordWrap
                        }
                    }

                    SetupButton {
                        objectName: "downloadButton"
                        text: view.viewModel.downloadButtonText
                        fill: view.accentColour
                        onClicked: view.viewModel.downloadNow()
                    }
                }

                ColumnLayout {
                    id: loadingColumn
                    objectName: "modelLoadingRow"
                    anchors.fill: parent
                    visible: modelCard.row === SetupViewModel.Loading
                    spacing: 6

                    RowLayout {
                        spacing: 8

                        Canvas {
                            id: spinner
                            objectName: "spinner"
                            implicitWidth: 16
                            implicitHeight: 16
                            onPaint: {
                                const context = getContext("2d")
                                context.reset()
                                context.lineWidth = 2
                                context.lineCap = "round"
                                context.strokeStyle = view.tint(view.textColour, 0.2)
                                context.beginPath()
                                context.arc(width / 2, height / 2, width / 2 - 1.5, 0, 2 * Math.PI)
                                context.stroke()
                                context.strokeStyle = view.tint(view.textColour, 0.7)
                                context.beginPath()
                                context.arc(width / 2, height / 2, width / 2 - 1.5, 0, 1.5 * Math.PI)
                                context.stroke()
                            }

                            RotationAnimator on rotation {
                                running: loadingColumn.visible
                                loops: Animation.Infinite
                                from: 0
                                to: 360
                                duration: 1000
                            }
                        }

                        Text {
                            objectName: "loadingTitle"
                            Layout.fillWidth: true
                            text: view.viewModel.loadingTitle
                            color: view.textColour
                            font.pixelSize: view.subheadlineSize
                            font.weight: Font.Medium
                        }
                    }

                    Text {
                        objectName: "progressText"
                        visible: view.viewModel.showsDownloadProgress
                        text: view.viewModel.progressText
                        color: view.secondaryColour
                        font.pixelSize: view.captionSize
                    }

                    Rectangle {
                        objectName: "progressTrack"
                        Layout.fillWidth: true
                        visible: view.viewModel.showsDownloadProgress
                        implicitHeight: 6
                        radius: 3
                        color: Qt.rgba(0.5, 0.5, 0.5, 0.2)

                        Rectangle {
                            objectName: "progressFill"
                            height: parent.height
                            width: parent.width * Math.max(0, Math.min(1, view.viewModel.downloadProgress))
                            radius: 3
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: view.blue }
                                GradientStop { position: 1; color: view.accentColour }
                            }
                        }
                    }
                }
            }
        }

        // Wayland sessions only: what works on this desktop, the trigger in use, and the button
        // that asks the compositor to run the trigger.
        Rectangle {
            id: waylandCard

            readonly property var trigger: view.viewModel.waylandTrigger
            readonly property bool on: trigger !== null && trigger.isOn

            objectName: "waylandCard"
            visible: trigger !== null
            Layout.fillWidth: true
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            implicitHeight: waylandContent.implicitHeight + 24
            radius: 12
            color: view.tint(on ? view.green : view.blue, 0.1)

            ColumnLayout {
                id: waylandContent
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6

                RowLayout {
                    spacing: 8

                    SetupSymbol {
                        shape: waylandCard.on ? "checkmark.circle.fill" : "keyboard"
                        color: waylandCard.on ? view.green : view.blue
                    }

                    Text {
                        objectName: "waylandTitle"
                        Layout.fillWidth: true
                        text: waylandCard.trigger ? "Wayland: " + waylandCard.trigger.desktopName : ""
                        color: view.textColour
                        font.pixelSize: view.subheadlineSize
                        font.weight: Font.DemiBold
                    }
                }

                Text {
                    objectName: "waylandWhatWorks"
                    Layout.fillWidth: true
                    text: waylandCard.trigger ? waylandCard.trigger.whatWorks : ""
                    color: view.secondaryColour
                    font.pixelSize: view.captionSize
                    wrapMode: Text.WordWrap
                }

                Text {
                    objectName: "waylandPastePermission"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: view.viewModel.pastePermissionNote
                    color: view.secondaryColour
                    font.pixelSize: view.captionSize
                    wrapMode: Text.WordWrap
                }

                TextEdit {
                    objectName: "waylandConfigSnippet"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    readOnly: true
                    selectByMouse: true
                    text: waylandCard.trigger ? waylandCard.trigger.configSnippet : ""
                    color: view.textColour
                    font.family: "monospace"
                    font.pixelSize: view.captionSize
                    wrapMode: TextEdit.WrapAnywhere
                }

                Text {
                    objectName: "waylandTriggerText"
                    Layout.fillWidth: true
                    text: waylandCard.trigger ? waylandCard.trigger.triggerText : ""
                    color: view.textColour
                    font.pixelSize: view.captionSize
                    wrapMode: Text.WordWrap
                }

                RowLayout {
                    spacing: 8

                    SetupButton {
                        objectName: "waylandSetUpButton"
                        visible: waylandCard.trigger !== null && waylandCard.trigger.canSetUp && !waylandCard.on
                        enabled: waylandCard.trigger !== null && !waylandCard.trigger.isBusy
                        text: "Set Up"
                        fill: view.blue
                        onClicked: waylandCard.trigger.turnOn()
                    }

                    Text {
                        objectName: "waylandStatus"
                        Layout.fillWidth: true
                        text: waylandCard.trigger ? waylandCard.trigger.statusText : ""
                        color: view.secondaryColour
                        font.pixelSize: view.captionSize
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            // A layout grows no wider than its children ask for unless told it may.
            Layout.maximumWidth: Number.POSITIVE_INFINITY
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            spacing: 12

            SetupButton {
                objectName: "getStartedButton"
                Layout.alignment: Qt.AlignHCenter
                visible: view.viewModel.canContinue
                leftPadding: 24
                rightPadding: 24
                topPadding: 9
                bottomPadding: 9
                font.pixelSize: view.subheadlineSize
                text: "Get Started"
                trailingSymbol: "arrow.right"
                fill: view.green
                fillEnd: view.tint(view.green, 0.8)
                onClicked: view.viewModel.getStarted()
            }

            Row {
                objectName: "hintRow"
                Layout.alignment: Qt.AlignHCenter
                visible: view.viewModel.canContinue
                spacing: 4

                SetupSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    shape: "keyboard"
                    color: view.secondaryColour
                    size: 14
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Double-tap"
                    color: view.secondaryColour
                    font.pixelSize: view.captionSize
                }

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: chipText.implicitWidth + 12
                    implicitHeight: chipText.implicitHeight + 4
                    radius: 4
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.2)

                    Text {
                        id: chipText
                        objectName: "modifierChip"
                        anchors.centerIn: parent
                        text: view.viewModel.modifierChip
                        color: view.secondaryColour
                        font.pixelSize: view.captionSize
                    }
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "to record"
                    color: view.secondaryColour
                    font.pixelSize: view.captionSize
                }
            }

            Text {
                objectName: "continueHint"
                Layout.alignment: Qt.AlignHCenter
                visible: !view.viewModel.canContinue
                text: "Complete the steps above to continue"
                color: view.secondaryColour
                font.pixelSize: view.captionSize
            }
        }

        Item { visible: !view.compact; implicitHeight: 30 }
    }
}
