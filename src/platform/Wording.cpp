#include "platform/Wording.h"

namespace parlance {

const Wording& macWording()
{
    static const Wording wording{
        QStringLiteral("Command"),
        QStringLiteral("⌘"),
        QStringLiteral("⌘⌘"),
        QStringLiteral("Command+V"),
        QStringLiteral("System Settings"),
        QStringLiteral("System Settings → Privacy & Security → Accessibility"),
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"),
        QStringLiteral("App Store"),
        QStringLiteral("the App Store"),
        QStringLiteral("Mac"),
        QStringLiteral("macOS"),
        QStringLiteral("Applications"),
        QStringLiteral("CGEvent"),
        QStringLiteral("AppleScript"),
        QStringLiteral("Apple Speech"),
        QStringLiteral("CGEvents"),
        QStringLiteral("Cmd+V"),
        QStringLiteral("Terminal"),
        QStringLiteral("• Terminal → Secure Keyboard Entry (uncheck)\n• iTerm2 → Secure Keyboard Entry (uncheck)"),
        QStringLiteral("CGWindowListCopyWindowInfo"),
        QStringLiteral("Screen Recording permission may be missing"),
        QStringLiteral("Apple Intelligence"),
    };
    return wording;
}

const Wording& linuxWording()
{
    // The trigger is a double tap of Ctrl; there is no system-wide settings URL, the
    // accessibility switch is the desktop's toolkit-accessibility setting.
    static const Wording wording{
        QStringLiteral("Ctrl"),
        QStringLiteral("Ctrl"),
        QStringLiteral("Ctrl×2"),
        QStringLiteral("Ctrl+V"),
        QStringLiteral("your desktop settings"),
        QStringLiteral("your desktop settings → Accessibility"),
        QString(),
        QStringLiteral("Flatpak"),
        QStringLiteral("Flatpak"),
        QStringLiteral("Linux"),
        QStringLiteral("Linux"),
        QStringLiteral("your applications folder"),
        QStringLiteral("XTest"),
        QStringLiteral("XSendEvent"),
        QStringLiteral("PocketSphinx"),
        QStringLiteral("XTest events"),
        QStringLiteral("Ctrl+V"),
        QStringLiteral("Your terminal"),
        // xterm's own switch; other terminals grab the keyboard only while a program asks them to.
        QStringLiteral("• xterm → Ctrl+left click → Secure Keyboard (uncheck)\n"
                       "• Other terminals: close the program that holds the keyboard"),
        QStringLiteral("_NET_CLIENT_LIST_STACKING"),
        QStringLiteral("the window manager may not follow EWMH"),
        QStringLiteral("System language model"),
    };
    return wording;
}

const Wording& platformWording()
{
#if defined(Q_OS_MACOS)
    return macWording();
#else
    return linuxWording();
#endif
}

namespace PlatformTexts {

QString storeBuild(const Wording& w)
{
    return w.storeName + QStringLiteral(" build");
}

QString restrictedBuildMigrationLog(const Wording& w)
{
    return storeBuild(w) + QStringLiteral(" forced to clipboard mode (auto-paste disabled)");
}

QString recordMenuItem(const Wording& w)
{
    return QStringLiteral("Record (%1 double-tap %2)").arg(w.modifierDoubleTapGlyph, w.modifierKeyName);
}

QString updatesManagedByStore(const Wording& w)
{
    return QStringLiteral("Updates are managed by ") + w.updatesManagedBy;
}

QString accessibilityNeededToRecord(const Wording& w)
{
    return QStringLiteral("Parlance needs Accessibility permission to paste transcriptions into apps.\n\n"
                          "Grant it in %1, then try again.")
        .arg(w.accessibilitySettingsPath);
}

QString accessibilityNeededToInsert(const Wording& w)
{
    return QStringLiteral("Parlance needs Accessibility permission to insert text into other apps.\n\n"
                          "If you already granted access, make sure Parlance is in %1 and reopen it.")
        .arg(w.applicationsFolder);
}

QString restrictedBuildNotice(const Wording& w)
{
    return QStringLiteral("This %1 uses copy-to-clipboard mode due sandbox and review restrictions.\n\n"
                          "Your transcription is copied automatically. Paste with %2 in the target app.")
        .arg(storeBuild(w), w.pasteChord);
}

QString clipboardFallbackNotice(const Wording& w, const QString& applicationName)
{
    return QStringLiteral("Parlance couldn't insert text automatically in %1.\n\n"
                          "Your transcription is copied. Click the target field and press %2.")
        .arg(applicationName, w.pasteChord);
}

QString referralPrompt(const Wording& w)
{
    return QStringLiteral("Parlance is working well in your workflow.\n\n"
                          "Copy your referral link and share it with teammates who want fast "
                          "voice-to-text on %1.")
        .arg(w.computerName);
}

QString moveToApplicationsTitle(const Wording& w)
{
    return QStringLiteral("Move Parlance to ") + w.applicationsFolder;
}

QString moveToApplicationsText(const Wording& w)
{
    return QStringLiteral("Parlance is running from a temporary or non‑%1 location.\n\n"
                          "%2 won’t persist Accessibility permissions for translocated apps, which "
                          "causes repeated permission prompts.\n\n"
                          "Please drag Parlance to %1 and reopen it.")
        .arg(w.applicationsFolder, w.systemName);
}

QString openApplicationsButton(const Wording& w)
{
    return QStringLiteral("Open ") + w.applicationsFolder;
}

QString setupClipboardModeCaption(const Wording& w)
{
    return QStringLiteral("This %1 copies transcriptions to clipboard instead of system-wide auto-paste.")
        .arg(storeBuild(w));
}

QString waitingForPermission(const Wording& w, const QString& appName)
{
    return QStringLiteral("Waiting — toggle %1 ON in %2").arg(appName, w.settingsApplication);
}

QString openSettingsApplicationButton(const Wording& w)
{
    return QStringLiteral("Open ") + w.settingsApplication;
}

QString modifierChip(const Wording& w)
{
    // Where the key has no symbol of its own, its name stands alone.
    if (w.modifierKeyGlyph == w.modifierKeyName)
        return w.modifierKeyName;
    return w.modifierKeyGlyph + QLatin1Char(' ') + w.modifierKeyName;
}

QString doubleTapChoice(const Wording& w)
{
    return QStringLiteral("Double-tap ") + modifierChip(w);
}

QString autoPasteUnavailable(const Wording& w)
{
    return QStringLiteral("Auto-paste is unavailable in this %1.").arg(storeBuild(w));
}

QString clipboardPasteHint(const Wording& w)
{
    return QStringLiteral("Parlance will copy transcriptions to clipboard. Paste with %1.").arg(w.pasteChord);
}

QString tagline(const Wording& w)
{
    return QStringLiteral("Voice-to-Text for ") + w.computerName;
}

QString pasteFallbackPostedLog(const Wording& w)
{
    return w.pasteChord + QStringLiteral(" fallback posted");
}

QString pastePostedLog(const Wording& w, const QString& tapName)
{
    return w.pasteChord + QStringLiteral(" posted via tap=") + tapName;
}

QString pasteFailedLog(const Wording& w)
{
    return QStringLiteral("Failed to post %1 after %2 retries and %3 fallback")
        .arg(w.pasteChord, w.syntheticEvents, w.scriptedPaste);
}

QString pasteEventsNotCreatedLog(const Wording& w, int tap)
{
    return QStringLiteral("Failed to create %1 for tap=%2").arg(w.syntheticEventsPlural).arg(tap);
}

QString activationForPasteFailedLog(const Wording& w, const QString& applicationName)
{
    return QStringLiteral("WARNING: Failed to activate %1 for %2 paste").arg(applicationName, w.pasteChordShort);
}

QString secureInputPasteAttemptLog(const Wording& w)
{
    return QStringLiteral("Secure Keyboard Entry detected — will attempt paste anyway, then %1 fallback")
        .arg(w.scriptedPaste);
}

QString scriptedPasteAttemptLog(const Wording& w)
{
    return QStringLiteral("Attempting %1 paste fallback").arg(w.scriptedPaste);
}

QString scriptedPasteIdentifierRejectedLog(const Wording& w, const QString& identifier)
{
    return QStringLiteral("Bundle ID '%1' contains unexpected characters — skipping %2").arg(identifier, w.scriptedPaste);
}

QString scriptedPasteNotCreatedLog(const Wording& w)
{
    return QStringLiteral("Failed to create ") + w.scriptedPaste;
}

QString scriptedPasteFailedLog(const Wording& w, const QString& description)
{
    return QStringLiteral("%1 paste failed: %2").arg(w.scriptedPaste, description);
}

QString scriptedPasteSucceededLog(const Wording& w)
{
    return w.scriptedPaste + QStringLiteral(" paste succeeded");
}

QString secureInputTypingRefusedLog(const Wording& w)
{
    return QStringLiteral("Secure Keyboard Entry active for terminal — %1 typing will likely be dropped by OS, "
                          "returning false")
        .arg(w.syntheticEvents);
}

QString secureInputWarning(const Wording& w)
{
    return QStringLiteral("%1 has Secure Keyboard Entry enabled, which blocks Parlance from pasting text.\n\n"
                          "Turn it off to allow auto‑paste:\n%2")
        .arg(w.terminalApplication, w.secureKeyboardEntrySteps);
}

QString windowListMissingLog(const Wording& w)
{
    return QStringLiteral("%1 returned nil — %2").arg(w.windowListQuery, w.windowListMissingCause);
}

QString builtInModelUnavailable(const Wording& w)
{
    return QStringLiteral("not available on ") + w.systemName;
}

QString systemRecognizerUnavailableLog(const Wording& w)
{
    return w.systemRecognizer + QStringLiteral(" not available for fallback");
}

} // namespace PlatformTexts
} // namespace parlance
