import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion
import Parlance.Ui

// The main window's content: the header, how to dictate, the statistics, "Delete Account & Data"
// with its confirmation, and "Done". Where the desktop shows no tray it also offers the tray
// menu's actions and the recent dictations.
DesktopPane {
    id: view

    required property MainWindowViewModel viewModel

    readonly property color secondaryColor: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                    palette.windowText.b, 0.6)
    readonly property color cardColor: palette.base
    readonly property color blue: windowIsDark ? "#0a84ff" : "#007aff"
    readonly property color green: windowIsDark ? "#30d158" : "#34c759"
    readonly property color orange: windowIsDark ? "#ff9f0a" : "#ff9500"
    readonly property color red: windowIsDark ? "#ff453a" : "#ff3b30"

    width: 420
    height: 650
    padding: 0

    Item {
        objectName: "content"
        anchors.centerIn: parent
        width: 420
        height: 580

        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            spacing: 16

            RowLayout {
                spacing: 12

                Image {
                    objectName: "appIcon"
                    source: "qrc:/parlance/ui/parlance.svg"
                    sourceSize: Qt.size(96, 96)
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 48
                    smooth: true
                }

                ColumnLayout {
                    spacing: 2

                    Label {
                        objectName: "appName"
                        text: "Parlance"
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                    }

                    Label {
                        objectName: "tagline"
                        text: view.viewModel.tagline
                        font.pixelSize: 13
                        color: view.secondaryColor
                    }
                }

                Item { Layout.fillWidth: true }
            }

            Label {
                objectName: "howToUse"
                text: "How to Use"
                font.pixelSize: 15
                font.bold: true
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                HowToStepView {
                    objectName: "startStep"
                    Layout.fillWidth: true
                    icon: "command.circle.fill"
                    color: view.blue
                    title: view.viewModel.startTitle
                    subtitle: "Start"
                    glyph: view.viewModel.modifierGlyph
                    secondaryColor: view.secondaryColor
                }

                WindowSymbol { name: "arrow.right"; color: view.secondaryColor; size: 14 }

                HowToStepView {
                    objectName: "speakStep"
                    Layout.fillWidth: true
                    icon: "waveform"
                    color: view.green
                    title: "Speak"
                    subtitle: "Record"
                    secondaryColor: view.secondaryColor
                }

                WindowSymbol { name: "arrow.right"; color: view.secondaryColor; size: 14 }

                HowToStepView {
                    objectName: "stopStep"
                    Layout.fillWidth: true
                    icon: view.viewModel.stopIcon
                    color: view.orange
                    title: view.viewModel.stopTitle
                    subtitle: "Stop & Paste"
                    glyph: view.viewModel.modifierGlyph
                    secondaryColor: view.secondaryColor
                }
            }

            ScrollView {
                id: scroll
                objectName: "scrollArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                clip: true

                ColumnLayout {
                    width: scroll.availableWidth
                    spacing: 12

                    GridLayout {
                        objectName: "menuActions"
                        Layout.fillWidth: true
                        visible: view.viewModel.offersMenuActions
                        columns: 2
                        columnSpacing: 8
                        rowSpacing: 8

                        Button {
                            objectName: "recordButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: "Record"
                            onClicked: view.viewModel.record()
                        }
                        Button {
                            objectName: "settingsButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: "Settings..."
                            onClicked: view.viewModel.openSettings()
                        }
                        Button {
                            objectName: "updatesButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: "Check for Updates..."
                            visible: view.viewModel.offersUpdateCheck
                            onClicked: view.viewModel.checkForUpdates()
                        }
                        Button {
                            objectName: "quitButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: "Quit"
                            onClicked: view.viewModel.quit()
                        }
                    }

                    GridLayout {
                        Layout.fillWidth: true
                        columns: 3
                        columnSpacing: 12
                        rowSpacing: 12

                        StatCard {
                            objectName: "transcriptionsCard"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            color: view.cardColor
                            icon: "waveform"
                            value: view.viewModel.transcriptionsValue
                            label: "Transcriptions"
                            symbolColor: view.blue
                            secondaryColor: view.secondaryColor
                        }
                        StatCard {
                            objectName: "wordsCard"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            color: view.cardColor
                            icon: "text.word.spacing"
                            value: view.viewModel.wordsValue
                            label: "Words"
                            symbolColor: view.blue
                            secondaryColor: view.secondaryColor
                        }
                        StatCard {
                            objectName: "recordingTimeCard"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            color: view.cardColor
                            icon: "clock"
                            value: view.viewModel.recordingTimeValue
                            label: "Recording Time"
                            symbolColor: view.blue
                            secondaryColor: view.secondaryColor
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: memberRow.implicitHeight + 20
                        radius: 8
                        color: view.cardColor

                        RowLayout {
                            id: memberRow
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12

                            Label {
                                text: "Member for"
                                color: view.secondaryColor
                            }
                            Item { Layout.fillWidth: true }
                            Label {
                                objectName: "memberDuration"
                                text: view.viewModel.memberDuration
                                font.weight: Font.Medium
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "history"
                        Layout.fillWidth: true
                        visible: view.viewModel.offersMenuActions && view.viewModel.recentHistory.length > 0
                        spacing: 4

                        Label {
                            text: "History"
                            font.pixelSize: 13
                            font.bold: true
                        }

                        Repeater {
                            model: view.viewModel.recentHistory

                            RowLayout {
                                required property string modelData
                                required property int index
                                Layout.fillWidth: true
                                spacing: 8

                                Label {
                                    objectName: "historyText" + index
                                    Layout.fillWidth: true
                                    text: modelData
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                Button {
                                    objectName: "copyHistory" + index
                                    text: "Copy"
                                    onClicked: view.viewModel.copyHistoryEntry(index)
                                }
                            }
                        }
                    }

                    Button {
                        objectName: "deleteButton"
                        Layout.alignment: Qt.AlignHCenter
                        onClicked: view.viewModel.askToDeleteEverything()
                        contentItem: Row {
                            spacing: 6

                            WindowSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "trash"
                                color: view.red
                                size: 14
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Delete Account & Data"
                                color: view.red
                            }
                        }
                    }

                    RowLayout {
                        objectName: "historyHint"
                        Layout.alignment: Qt.AlignHCenter
                        // Without a tray there is no menu to point to; the list above stands in.
                        visible: !view.viewModel.offersMenuActions
                        spacing: 6

                        WindowSymbol { name: "clock.arrow.circlepath"; color: view.secondaryColor; size: 12 }
                        Label {
                            text: "View full history from the menu bar"
                            font.pixelSize: 11
                            color: view.secondaryColor
                        }
                    }
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 4
                spacing: 12

                Button {
                    objectName: "aboutButton"
                    text: "About Parlance"
                    flat: true
                    onClicked: view.viewModel.about()
                }
                Button {
                    objectName: "doneButton"
                    text: "Done"
                    onClicked: view.viewModel.dismiss()
                }
            }
        }
    }

    Dialog {
        id: deleteConfirmation
        objectName: "deleteConfirmation"
        x: (view.width - width) / 2
        y: (view.height - height) / 2
        width: 340
        modal: true
        title: "Delete Account & Data?"

        onClosed: view.viewModel.cancelDelete()

        Label {
            objectName: "deleteMessage"
            width: parent.width
            text: "This will permanently delete all your transcription history, custom vocabulary, usage statistics, and app preferences."
            wrapMode: Text.WordWrap
        }

        footer: DialogButtonBox {
            Button {
                objectName: "cancelDeleteButton"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: view.viewModel.cancelDelete()
            }
            Button {
                objectName: "confirmDeleteButton"
                text: "Delete Everything"
                palette.buttonText: view.red
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: view.viewModel.confirmDelete()
            }
        }
    }

    Connections {
        target: view.viewModel
        function onShowDeleteConfirmationChanged() {
            if (view.viewModel.showDeleteConfirmation)
                deleteConfirmation.open()
            else
                deleteConfirmation.close()
        }
    }
}
