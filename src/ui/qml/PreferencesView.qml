import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Parlance.Ui

// The settings window's content: five boxes in a scrolling column, and the auto-paste consent
// sheet. Every choice goes straight to the view model, which stores it.
DesktopPane {
    id: view

    required property PreferencesViewModel viewModel

    readonly property color secondaryText: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                   palette.windowText.b, 0.68)
    readonly property color readyColour: windowIsDark ? "#30d158" : "#1f7a35"

    width: 420
    height: 720
    padding: 0

    component Headline: Label {
        font.bold: true
        font.pixelSize: 15
    }

    component Caption: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: view.secondaryText
    }

    // A radio group over a list of {value, label, available}; picking one hands its value on.
    component Choices: ColumnLayout {
        id: choices

        property var model
        property string selected
        property string namePrefix
        signal picked(string value)

        spacing: 2

        Repeater {
            model: choices.model

            RadioButton {
                id: radio

                required property var modelData

                objectName: choices.namePrefix + modelData.value
                Layout.fillWidth: true
                text: modelData.label
                enabled: modelData.available
                checked: choices.selected === modelData.value
                onToggled: if (checked) choices.picked(modelData.value)

                // Long labels wrap instead of being cut off.
                contentItem: Text {
                    leftPadding: radio.indicator && !radio.mirrored ? radio.indicator.width + radio.spacing : 0
                    rightPadding: radio.indicator && radio.mirrored ? radio.indicator.width + radio.spacing : 0
                    text: radio.text
                    font: radio.font
                    color: radio.palette.windowText
                    wrapMode: Text.Wrap
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }

    ScrollView {
        id: scroller

        objectName: "scroller"
        anchors.centerIn: parent
        width: 400
        height: 700
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroller.availableWidth - 12
            x: 6
            spacing: 16

            Item { Layout.preferredHeight: 0 }

            GroupBox {
                objectName: "aiPolishBox"
                Layout.fillWidth: true

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8

                    Headline { text: "AI Polish" }
                    Caption {
                        text: "Automatically clean up your transcriptions — fix grammar, remove filler words, and make your speech sound polished."
                    }
                    Switch {
                        objectName: "aiPolishSwitch"
                        text: "Enable AI Polish"
                        checked: view.viewModel.aiPolishEnabled
                        onToggled: view.viewModel.aiPolishEnabled = checked
                    }

                    ColumnLayout {
                        objectName: "polishOptions"
                        Layout.fillWidth: true
                        visible: view.viewModel.aiPolishEnabled
                        spacing: 8

                        Label { text: "Polish Style"; font.bold: true }
                        Choices {
                            objectName: "polishStyle"
                            Layout.fillWidth: true
                            namePrefix: "polishMode_"
                            model: view.viewModel.polishModeChoices
                            selected: view.viewModel.polishMode
                            onPicked: value => view.viewModel.polishMode = value
                        }

                        ColumnLayout {
                            id: localStatus
                            objectName: "localModelStatus"
                            Layout.fillWidth: true
                            spacing: 4

                            readonly property string status: view.viewModel.localModelState

                            RowLayout {
                                spacing: 6

                                BusyIndicator {
                                    implicitWidth: 16
                                    implicitHeight: 16
                                    padding: 0
                                    visible: running
                                    running: localStatus.status === "downloading"
                                             || localStatus.status === "loading"
                                }
                                StatusGlyph {
                                    visible: localStatus.status === "ready"
                                             || localStatus.status === "needed"
                                             || localStatus.status === "failed"
                                    shape: localStatus.status === "ready" ? "check" : "arrowDown"
                                    color: localStatus.status === "ready" ? view.readyColour
                                                                                               : view.palette.windowText
                                }
                                Label {
                                    objectName: "localModelTitle"
                                    Layout.fillWidth: true
                                    elide: Text.ElideRight
                                    text: view.viewModel.localModelTitle
                                    color: localStatus.status === "ready" ? view.readyColour
                                                                                               : view.palette.windowText
                                }
                            }
                            ProgressBar {
                                objectName: "localModelProgress"
                                Layout.fillWidth: true
                                visible: localStatus.status === "downloading"
                                from: 0
                                to: 1
                                value: view.viewModel.localModelProgress
                            }
                            Caption {
                                objectName: "localModelCaption"
                                visible: text.length > 0
                                text: view.viewModel.localModelCaption
                            }
                            Button {
                                objectName: "downloadLocalModelButton"
                                visible: localStatus.status === "needed" || localStatus.status === "failed"
                                highlighted: true
                                text: localStatus.status === "failed" ? "Try Again" : "Download Now"
                                onClicked: view.viewModel.downloadLocalModel()
                            }
                        }

                        Label { text: "Polishing Engine"; font.bold: true; Layout.topMargin: 6 }
                        Choices {
                            objectName: "polishProvider"
                            Layout.fillWidth: true
                            namePrefix: "provider_"
                            model: view.viewModel.providerChoices
                            selected: view.viewModel.polishProvider
                            onPicked: value => view.viewModel.polishProvider = value
                        }

                        ColumnLayout {
                            objectName: "ollamaOptions"
                            Layout.fillWidth: true
                            visible: view.viewModel.polishProvider === "ollama"

                            Label { text: "Ollama model" }
                            TextField {
                                objectName: "ollamaModelField"
                                Layout.fillWidth: true
                                text: view.viewModel.ollamaModelName
                                onEditingFinished: view.viewModel.ollamaModelName = text
                            }
                        }

                        ColumnLayout {
                            objectName: "cloudOptions"
                            Layout.fillWidth: true
                            visible: view.viewModel.polishProvider === "cloud_pro"

                            Label { text: "Parlance Cloud key" }
                            RowLayout {
                                Layout.fillWidth: true

                                TextField {
                                    id: cloudKey
                                    objectName: "cloudKeyField"
                                    Layout.fillWidth: true
                                    echoMode: TextInput.Password
                                    placeholderText: view.viewModel.hasCloudCredential ? "Replace the stored key"
                                                                                       : "Paste your key"
                                }
                                Button {
                                    objectName: "saveCloudKeyButton"
                                    text: "Save"
                                    enabled: cloudKey.text.length > 0 && !view.viewModel.isKeychainBusy
                                    onClicked: {
                                        view.viewModel.saveCloudCredential(cloudKey.text)
                                        cloudKey.clear()
                                    }
                                }
                                Button {
                                    objectName: "removeCloudKeyButton"
                                    text: "Remove"
                                    visible: view.viewModel.hasCloudCredential
                                    enabled: !view.viewModel.isKeychainBusy
                                    onClicked: view.viewModel.removeCloudCredential()
                                }
                            }
                            Caption {
                                objectName: "cloudKeyStatus"
                                visible: text.length > 0
                                text: view.viewModel.cloudCredentialStatus
                            }
                            Caption { text: "Kept in your keychain only, never in the settings file." }
                        }

                        Label { text: "Custom Context"; font.bold: true; Layout.topMargin: 6 }
                        Caption { text: "Names, terms and notes the polish should know about you." }
                        TextArea {
                            objectName: "customContextField"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 64
                            wrapMode: TextEdit.Wrap
                            text: view.viewModel.customContext
                            onEditingFinished: view.viewModel.customContext = text
                            background: Rectangle {
                                color: view.palette.base
                                border.color: view.palette.mid
                                radius: 2
                            }
                        }
                    }
                }
            }

            GroupBox {
                objectName: "startRecordingBox"
                Layout.fillWidth: true

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right

                    Headline { text: "Start Recording" }
                    Choices {
                        Layout.fillWidth: true
                        namePrefix: "hotkeyMode_"
                        model: view.viewModel.hotkeyChoices
                        selected: view.viewModel.hotkeyMode
                        onPicked: value => view.viewModel.hotkeyMode = value
                    }
                }
            }

            // Wayland sessions only: the compositor's trigger, turned on and off here.
            GroupBox {
                id: waylandBox

                readonly property var trigger: view.viewModel.waylandTrigger

                objectName: "waylandTriggerBox"
                Layout.fillWidth: true
                visible: trigger !== null

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8

                    Headline { text: waylandBox.trigger ? "Wayland: " + waylandBox.trigger.desktopName : "" }
                    Caption {
                        objectName: "waylandWhatWorks"
                        text: waylandBox.trigger ? waylandBox.trigger.whatWorks : ""
                    }
                    TextField {
                        objectName: "waylandConfigSnippet"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        readOnly: true
                        selectByMouse: true
                        font.family: "monospace"
                        text: waylandBox.trigger ? waylandBox.trigger.configSnippet : ""
                    }
                    RowLayout {
                        objectName: "waylandShortcutRow"
                        Layout.fillWidth: true
                        visible: waylandBox.trigger !== null && waylandBox.trigger.hasShortcut

                        Label { text: "Shortcut" }
                        TextField {
                            objectName: "waylandShortcutField"
                            Layout.fillWidth: true
                            text: waylandBox.trigger ? waylandBox.trigger.shortcut : ""
                            onEditingFinished: waylandBox.trigger.setShortcut(text)
                        }
                    }
                    Switch {
                        id: waylandSwitch

                        objectName: "waylandTriggerSwitch"
                        visible: waylandBox.trigger !== null && waylandBox.trigger.canSetUp
                        enabled: waylandBox.trigger !== null && !waylandBox.trigger.isBusy
                        text: "Let " + (waylandBox.trigger ? waylandBox.trigger.desktopName : "") + " run the trigger"
                        checked: waylandBox.trigger !== null && waylandBox.trigger.isOn
                        onToggled: {
                            if (checked)
                                waylandBox.trigger.turnOn()
                            else
                                waylandBox.trigger.turnOff()
                            // Follows the outcome, not the click.
                            checked = Qt.binding(() => waylandBox.trigger !== null && waylandBox.trigger.isOn)
                        }
                    }
                    Label {
                        objectName: "waylandTriggerText"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: waylandBox.trigger ? waylandBox.trigger.triggerText : ""
                    }
                    Caption {
                        objectName: "waylandStatus"
                        visible: text.length > 0
                        text: waylandBox.trigger ? waylandBox.trigger.statusText : ""
                    }
                    Caption {
                        objectName: "inputDevicesText"
                        visible: waylandBox.trigger !== null && waylandBox.trigger.offersInputDevices
                        text: waylandBox.trigger ? waylandBox.trigger.inputDevicesText : ""
                    }
                    Switch {
                        objectName: "inputDevicesSwitch"
                        visible: waylandBox.trigger !== null && waylandBox.trigger.offersInputDevices
                                 && waylandBox.trigger.mayReadInputDevices
                        text: "Read Ctrl from the keyboards"
                        checked: waylandBox.trigger !== null && waylandBox.trigger.inputDevicesOn
                        onToggled: waylandBox.trigger.setInputDevicesOn(checked)
                    }
                }
            }

            GroupBox {
                objectName: "stopRecordingBox"
                Layout.fillWidth: true

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right

                    Headline { text: "Stop Recording" }
                    Choices {
                        Layout.fillWidth: true
                        namePrefix: "stopMode_"
                        model: view.viewModel.stopChoices
                        selected: view.viewModel.stopMode
                        onPicked: value => view.viewModel.stopMode = value
                    }
                }
            }

            GroupBox {
                objectName: "whisperModelBox"
                Layout.fillWidth: true

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8

                    Headline { text: "Whisper Model" }
                    Label {
                        objectName: "whisperModelStatus"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: view.viewModel.whisperModelStatus
                    }
                    Choices {
                        Layout.fillWidth: true
                        namePrefix: "whisperModel_"
                        model: view.viewModel.whisperModelChoices
                        selected: view.viewModel.whisperModel
                        onPicked: value => view.viewModel.whisperModel = value
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10

                        Label { text: "Spoken language" }
                        ComboBox {
                            id: languagePicker

                            function showChoice() {
                                currentIndex = indexOfValue(view.viewModel.spokenLanguage)
                            }

                            objectName: "spokenLanguagePicker"
                            Layout.fillWidth: true
                            model: view.viewModel.spokenLanguageChoices
                            textRole: "label"
                            valueRole: "value"
                            enabled: count > 1
                            onActivated: view.viewModel.spokenLanguage = currentValue
                            Component.onCompleted: showChoice()

                            // The list and the choice change together; the index follows once
                            // the new list is in place.
                            Connections {
                                target: view.viewModel
                                function onWhisperModelChanged() { Qt.callLater(languagePicker.showChoice) }
                            }
                        }
                    }
                    Caption {
                        objectName: "spokenLanguageNote"
                        visible: text.length > 0
                        text: view.viewModel.spokenLanguageNote
                    }
                    Button {
                        objectName: "useMultilingualModelButton"
                        visible: view.viewModel.multilingualModelSuggestion.length > 0
                        text: "Switch to the Multilingual Model"
                        onClicked: view.viewModel.useMultilingualModel()
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10

                        Button {
                            id: refreshButton
                            objectName: "refreshModelButton"
                            enabled: !view.viewModel.isSpeechModelBusy
                            text: view.viewModel.refreshButtonText
                            onClicked: view.viewModel.refreshSpeechModel()
                            contentItem: RowLayout {
                                spacing: 6

                                BusyIndicator {
                                    objectName: "refreshSpinner"
                                    implicitWidth: 14
                                    implicitHeight: 14
                                    padding: 0
                                    visible: running
                                    running: view.viewModel.isSpeechModelBusy
                                }
                                Label {
                                    text: refreshButton.text
                                    color: refreshButton.palette.buttonText
                                }
                            }
                        }
                        Caption { text: "Re-downloads the current model to get the latest version." }
                    }
                    ProgressBar {
                        objectName: "speechModelProgress"
                        Layout.fillWidth: true
                        visible: view.viewModel.showsSpeechModelProgress
                        from: 0
                        to: 1
                        value: view.viewModel.speechModelProgress
                    }
                    Caption {
                        objectName: "speechModelProgressText"
                        visible: text.length > 0
                        text: view.viewModel.speechModelProgressText
                    }
                    Caption {
                        objectName: "speechModelError"
                        visible: text.length > 0
                        text: view.viewModel.speechModelError
                    }
                }
            }

            GroupBox {
                objectName: "optionsBox"
                Layout.fillWidth: true

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 6

                    Headline { text: "Options" }
                    Switch {
                        objectName: "showWordsWhileSpeakingSwitch"
                        text: "Show words while speaking"
                        checked: view.viewModel.showWordsWhileSpeaking
                        onToggled: view.viewModel.showWordsWhileSpeaking = checked
                    }
                    Caption { text: "The last words recognised show under the recording panel while you speak." }
                    Switch {
                        objectName: "autoPasteSwitch"
                        visible: !view.viewModel.restrictedBuild
                        text: "Auto-paste transcribed text"
                        checked: view.viewModel.autoPaste
                        onToggled: {
                            view.viewModel.autoPaste = checked
                            // The model may have refused (consent first): show what it holds.
                            checked = Qt.binding(() => view.viewModel.autoPaste)
                        }
                    }
                    Caption {
                        visible: !view.viewModel.restrictedBuild
                        text: "Requires Accessibility permission to insert text into other apps."
                    }
                    RowLayout {
                        objectName: "accessibilityStatus"
                        visible: !view.viewModel.restrictedBuild
                        Layout.fillWidth: true
                        Label {
                            objectName: "accessibilityStatusText"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: view.viewModel.accessibilityOn ? "Accessibility is on for this desktop."
                                                                 : "Accessibility is off: text can only be pasted."
                        }
                        Button {
                            objectName: "turnOnAccessibilityButton"
                            visible: !view.viewModel.accessibilityOn
                            text: "Turn On"
                            onClicked: view.viewModel.turnOnAccessibility()
                        }
                    }
                    Label {
                        objectName: "autoPasteUnavailable"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        visible: view.viewModel.restrictedBuild
                        text: view.viewModel.autoPasteUnavailableText
                    }
                    Caption {
                        objectName: "clipboardHint"
                        visible: view.viewModel.restrictedBuild
                        text: view.viewModel.clipboardPasteHint
                    }
                }
            }

            Item { Layout.preferredHeight: 0 }
        }
    }

    Popup {
        id: consentSheet

        objectName: "autoPasteConsent"
        width: 420
        x: 0
        y: Math.round((parent.height - height) / 2)
        padding: 24
        modal: true
        // With the focus, the sheet takes Escape before the window would close on it.
        focus: true
        closePolicy: Popup.CloseOnEscape
        visible: view.viewModel.showAutoPasteConsent
        onClosed: if (view.viewModel.showAutoPasteConsent) view.viewModel.declineAutoPaste()

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 16

            Headline {
                objectName: "consentTitle"
                text: "Enable Auto‑Paste"
            }
            Label {
                objectName: "consentText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Auto‑paste inserts your transcription directly into other apps using Accessibility.\nThis is the core Parlance experience.\n\nYou can still use Parlance without Auto‑Paste (copy‑only), but enabling it gives you one‑tap, instant insertion."
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Item { Layout.fillWidth: true }
                Button {
                    objectName: "notNowButton"
                    text: "Not Now"
                    onClicked: view.viewModel.declineAutoPaste()
                }
                Button {
                    objectName: "enableAutoPasteButton"
                    text: "Enable Auto‑Paste"
                    highlighted: true
                    onClicked: view.viewModel.approveAutoPaste()
                }
            }
        }
    }
}
