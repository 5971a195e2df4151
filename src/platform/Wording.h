#pragma once

#include <QString>

namespace parlance {

// Words that name the desktop the application runs on. Every user-facing text that holds
// such a word is composed from this table, so each platform reads its own words.
struct Wording {
    QString modifierKeyName;           // the trigger key: "Command"
    QString modifierKeyGlyph;          // "⌘"
    QString modifierDoubleTapGlyph;    // "⌘⌘"
    QString pasteChord;                // "Command+V"
    QString settingsApplication;       // "System Settings"
    QString accessibilitySettingsPath; // where the user grants accessibility access
    QString accessibilitySettingsUrl;  // opened by "Open Settings"; empty when there is none
    QString storeName;                 // "App Store"
    QString updatesManagedBy;          // "the App Store"
    QString computerName;              // "Mac"
    QString systemName;                // "macOS"
    QString applicationsFolder;        // "Applications"
    QString syntheticEvents;           // the synthetic key-event service: "CGEvent"
    QString scriptedPaste;             // the second paste path: "AppleScript"
    QString systemRecognizer;          // the desktop's own speech recogniser: "Apple Speech"
    QString syntheticEventsPlural;     // "CGEvents"
    QString pasteChordShort;           // "Cmd+V"
    QString terminalApplication;       // the terminal that blocks synthetic keys: "Terminal"
    QString secureKeyboardEntrySteps;  // how to turn the terminal's secure keyboard off
    QString windowListQuery;           // "CGWindowListCopyWindowInfo"
    QString windowListMissingCause;    // why the window list may be missing
    QString builtInLanguageModel;      // the operating system's own language model: "Apple Intelligence"
};

const Wording& macWording();
const Wording& linuxWording();
// The table of the platform this build runs on.
const Wording& platformWording();

namespace PlatformTexts {
QString storeBuild(const Wording& w);
QString restrictedBuildMigrationLog(const Wording& w);
QString recordMenuItem(const Wording& w);
QString updatesManagedByStore(const Wording& w);
QString accessibilityNeededToRecord(const Wording& w);
QString accessibilityNeededToInsert(const Wording& w);
QString restrictedBuildNotice(const Wording& w);
QString clipboardFallbackNotice(const Wording& w, const QString& applicationName);
QString referralPrompt(const Wording& w);
QString moveToApplicationsTitle(const Wording& w);
QString moveToApplicationsText(const Wording& w);
QString openApplicationsButton(const Wording& w);
QString setupClipboardModeCaption(const Wording& w);
QString waitingForPermission(const Wording& w, const QString& appName);
QString openSettingsApplicationButton(const Wording& w);
QString modifierChip(const Wording& w);
QString doubleTapChoice(const Wording& w);
QString autoPasteUnavailable(const Wording& w);
QString clipboardPasteHint(const Wording& w);
QString tagline(const Wording& w);
QString pasteFallbackPostedLog(const Wording& w);
QString pastePostedLog(const Wording& w, const QString& tapName);
QString pasteFailedLog(const Wording& w);
QString systemRecognizerUnavailableLog(const Wording& w);
QString pasteEventsNotCreatedLog(const Wording& w, int tap);
QString activationForPasteFailedLog(const Wording& w, const QString& applicationName);
QString secureInputPasteAttemptLog(const Wording& w);
QString scriptedPasteAttemptLog(const Wording& w);
QString scriptedPasteIdentifierRejectedLog(const Wording& w, const QString& identifier);
QString scriptedPasteNotCreatedLog(const Wording& w);
QString scriptedPasteFailedLog(const Wording& w, const QString& description);
QString scriptedPasteSucceededLog(const Wording& w);
QString secureInputTypingRefusedLog(const Wording& w);
QString secureInputWarning(const Wording& w);
QString windowListMissingLog(const Wording& w);
QString builtInModelUnavailable(const Wording& w);
} // namespace PlatformTexts

} // namespace parlance
