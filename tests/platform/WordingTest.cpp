#include "platform/Wording.h"

#include <gtest/gtest.h>

namespace parlance {
namespace {

struct Text {
    const char* name;
    QString composed;
    QString expected;
};

// The macOS table reads letter for letter as the application's own texts were first written.
TEST(WordingTest, TheMacTableComposesTheOriginalTexts)
{
    const Wording& w = macWording();
    const Text texts[] = {
        {"recordMenuItem", PlatformTexts::recordMenuItem(w), QStringLiteral("Record (⌘⌘ double-tap Command)")},
        {"updatesManagedByStore", PlatformTexts::updatesManagedByStore(w), QStringLiteral("Updates are managed by the App Store")},
        {"accessibilityNeededToRecord", PlatformTexts::accessibilityNeededToRecord(w), QStringLiteral("Parlance needs Accessibility permission to paste transcriptions into apps.\n\nGrant it in System Settings → Privacy & Security → Accessibility, then try again.")},
        {"accessibilityNeededToInsert", PlatformTexts::accessibilityNeededToInsert(w), QStringLiteral("Parlance needs Accessibility permission to insert text into other apps.\n\nIf you already granted access, make sure Parlance is in Applications and reopen it.")},
        {"accessibilitySettingsUrl", w.accessibilitySettingsUrl, QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility")},
        {"restrictedBuildNotice", PlatformTexts::restrictedBuildNotice(w), QStringLiteral("This App Store build uses copy-to-clipboard mode due sandbox and review restrictions.\n\nYour transcription is copied automatically. Paste with Command+V in the target app.")},
        {"clipboardFallbackNotice", PlatformTexts::clipboardFallbackNotice(w, QStringLiteral("the current app")), QStringLiteral("Parlance couldn't insert text automatically in the current app.\n\nYour transcription is copied. Click the target field and press Command+V.")},
        {"referralPrompt", PlatformTexts::referralPrompt(w), QStringLiteral("Parlance is working well in your workflow.\n\nCopy your referral link and share it with teammates who want fast voice-to-text on Mac.")},
        {"moveToApplicationsTitle", PlatformTexts::moveToApplicationsTitle(w), QStringLiteral("Move Parlance to Applications")},
        {"moveToApplicationsText", PlatformTexts::moveToApplicationsText(w), QStringLiteral("Parlance is running from a temporary or non‑Applications location.\n\nmacOS won’t persist Accessibility permissions for translocated apps, which causes repeated permission prompts.\n\nPlease drag Parlance to Applications and reopen it.")},
        {"openApplicationsButton", PlatformTexts::openApplicationsButton(w), QStringLiteral("Open Applications")},
        {"setupClipboardModeCaption", PlatformTexts::setupClipboardModeCaption(w), QStringLiteral("This App Store build copies transcriptions to clipboard instead of system-wide auto-paste.")},
        {"waitingForPermission", PlatformTexts::waitingForPermission(w, QStringLiteral("Parlance")), QStringLiteral("Waiting — toggle Parlance ON in System Settings")},
        {"openSettingsApplicationButton", PlatformTexts::openSettingsApplicationButton(w), QStringLiteral("Open System Settings")},
        {"modifierChip", PlatformTexts::modifierChip(w), QStringLiteral("⌘ Command")},
        {"doubleTapChoice", PlatformTexts::doubleTapChoice(w), QStringLiteral("Double-tap ⌘ Command")},
        {"autoPasteUnavailable", PlatformTexts::autoPasteUnavailable(w), QStringLiteral("Auto-paste is unavailable in this App Store build.")},
        {"clipboardPasteHint", PlatformTexts::clipboardPasteHint(w), QStringLiteral("Parlance will copy transcriptions to clipboard. Paste with Command+V.")},
        {"tagline", PlatformTexts::tagline(w), QStringLiteral("Voice-to-Text for Mac")},
        {"restrictedBuildMigrationLog", PlatformTexts::restrictedBuildMigrationLog(w), QStringLiteral("App Store build forced to clipboard mode (auto-paste disabled)")},
        {"pasteFallbackPostedLog", PlatformTexts::pasteFallbackPostedLog(w), QStringLiteral("Command+V fallback posted")},
        {"pastePostedLog", PlatformTexts::pastePostedLog(w, QStringLiteral("session")), QStringLiteral("Command+V posted via tap=session")},
        {"pasteFailedLog", PlatformTexts::pasteFailedLog(w), QStringLiteral("Failed to post Command+V after CGEvent retries and AppleScript fallback")},
        {"doubleTapGlyph", w.modifierDoubleTapGlyph, QStringLiteral("⌘⌘")},
        {"systemRecognizerUnavailableLog", PlatformTexts::systemRecognizerUnavailableLog(w), QStringLiteral("Apple Speech not available for fallback")},
        {"pasteEventsNotCreatedLog", PlatformTexts::pasteEventsNotCreatedLog(w, 2), QStringLiteral("Failed to create CGEvents for tap=2")},
        {"activationForPasteFailedLog", PlatformTexts::activationForPasteFailedLog(w, QStringLiteral("Notes")), QStringLiteral("WARNING: Failed to activate Notes for Cmd+V paste")},
        {"secureInputPasteAttemptLog", PlatformTexts::secureInputPasteAttemptLog(w), QStringLiteral("Secure Keyboard Entry detected — will attempt paste anyway, then AppleScript fallback")},
        {"scriptedPasteAttemptLog", PlatformTexts::scriptedPasteAttemptLog(w), QStringLiteral("Attempting AppleScript paste fallback")},
        {"scriptedPasteIdentifierRejectedLog", PlatformTexts::scriptedPasteIdentifierRejectedLog(w, QStringLiteral("a b")), QStringLiteral("Bundle ID 'a b' contains unexpected characters — skipping AppleScript")},
        {"scriptedPasteNotCreatedLog", PlatformTexts::scriptedPasteNotCreatedLog(w), QStringLiteral("Failed to create AppleScript")},
        {"scriptedPasteFailedLog", PlatformTexts::scriptedPasteFailedLog(w, QStringLiteral("denied")), QStringLiteral("AppleScript paste failed: denied")},
        {"scriptedPasteSucceededLog", PlatformTexts::scriptedPasteSucceededLog(w), QStringLiteral("AppleScript paste succeeded")},
        {"secureInputTypingRefusedLog", PlatformTexts::secureInputTypingRefusedLog(w), QStringLiteral("Secure Keyboard Entry active for terminal — CGEvent typing will likely be dropped by OS, returning false")},
        {"secureInputWarning", PlatformTexts::secureInputWarning(w), QStringLiteral("Terminal has Secure Keyboard Entry enabled, which blocks Parlance from pasting text.\n\nTurn it off to allow auto‑paste:\n• Terminal → Secure Keyboard Entry (uncheck)\n• iTerm2 → Secure Keyboard Entry (uncheck)")},
        {"windowListMissingLog", PlatformTexts::windowListMissingLog(w), QStringLiteral("CGWindowListCopyWindowInfo returned nil — Screen Recording permission may be missing")},
        {"builtInLanguageModel", w.builtInLanguageModel, QStringLiteral("Apple Intelligence")},
    };
    for (const Text& text : texts)
        EXPECT_EQ(text.composed, text.expected) << text.name;
}

TEST(WordingTest, TheLinuxTableNamesNothingOfTheMac)
{
    const Wording& w = linuxWording();
    const QString texts[] = {
        PlatformTexts::recordMenuItem(w), PlatformTexts::accessibilityNeededToRecord(w),
        PlatformTexts::restrictedBuildNotice(w), PlatformTexts::clipboardFallbackNotice(w, "Kate"),
        PlatformTexts::referralPrompt(w), PlatformTexts::doubleTapChoice(w), PlatformTexts::tagline(w),
        PlatformTexts::updatesManagedByStore(w), PlatformTexts::pasteFailedLog(w),
        PlatformTexts::waitingForPermission(w, "Parlance"),
        PlatformTexts::pasteEventsNotCreatedLog(w, 0), PlatformTexts::activationForPasteFailedLog(w, "Kate"),
        PlatformTexts::secureInputPasteAttemptLog(w), PlatformTexts::scriptedPasteAttemptLog(w),
        PlatformTexts::scriptedPasteIdentifierRejectedLog(w, "a b"), PlatformTexts::scriptedPasteNotCreatedLog(w),
        PlatformTexts::scriptedPasteFailedLog(w, "x"), PlatformTexts::scriptedPasteSucceededLog(w),
        PlatformTexts::secureInputTypingRefusedLog(w), PlatformTexts::secureInputWarning(w),
        PlatformTexts::windowListMissingLog(w), w.builtInLanguageModel, PlatformTexts::builtInModelUnavailable(w),
    };
    for (const QString& text : texts)
        for (const char* macWord : {"Command", "⌘", "App Store", "Mac", "macOS", "System Settings", "CGEvent", "AppleScript"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(macWord))) << text.toStdString();
    EXPECT_EQ(PlatformTexts::clipboardFallbackNotice(w, "Kate"),
              "Parlance couldn't insert text automatically in Kate.\n\n"
              "Your transcription is copied. Click the target field and press Ctrl+V.");
    EXPECT_EQ(PlatformTexts::modifierChip(w), "Ctrl");
    EXPECT_EQ(PlatformTexts::builtInModelUnavailable(w), "not available on Linux");
    EXPECT_EQ(PlatformTexts::systemRecognizerUnavailableLog(w), "PocketSphinx not available for fallback");
}

TEST(WordingTest, ThisBuildUsesTheLinuxTable)
{
    EXPECT_EQ(&platformWording(), &linuxWording());
}

} // namespace
} // namespace parlance
