#include "insertion/TextInserter.h"

#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "insertion/ApplicationName.h"
#include "insertion/InsertionAlerts.h"
#include "insertion/InsertionWorker.h"
#include "insertion/KnownApplications.h"
#include "insertion/TargetTracker.h"

#include <QRegularExpression>

using namespace std::chrono_literals;

namespace parlance {

namespace {

constexpr int frontmostRechecks = 12;
constexpr int frontmostRecheckIntervalMs = 150;
constexpr int pasteAttempts = 3;
constexpr auto slowActivationWait = 250ms;
constexpr auto activationWait = 120ms;
constexpr auto pasteKeyHold = 25ms;
constexpr auto afterPastePosted = 120ms;
constexpr auto betweenPasteAttempts = 80ms;
constexpr auto scriptedActivationDelay = 150ms;
constexpr auto typingActivationWait = 120ms;
constexpr auto betweenTypedCharacters = 2500us;
constexpr qsizetype clipboardPreviewLength = 50;
constexpr int readBackAttempts = 8;
constexpr auto readBackInterval = 60ms;

QString trueOrFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString codeText(AccessibilityError error)
{
    return QString::number(errorCode(error));
}

// The text split into Unicode scalars, each as its UTF-16 units (two for a surrogate pair).
QStringList scalars(const QString& text)
{
    QStringList result;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const bool pair = text.at(index).isHighSurrogate() && index + 1 < text.size()
                          && text.at(index + 1).isLowSurrogate();
        result.append(text.mid(index, pair ? 2 : 1));
        if (pair)
            ++index;
    }
    return result;
}

bool isLineBreak(const QString& character)
{
    return character == u"\n" || character == u"\r" || character == u"\u2028" || character == u"\u2029";
}

// Control characters would act as keys (Escape, Backspace, Return) instead of being text.
bool isDroppedControl(const QString& character)
{
    return character.size() == 1 && character.at(0).category() == QChar::Other_Control && character != u"\t";
}

const QString targetNotRespondingReason = QStringLiteral("target_not_responding");

std::optional<QString> stringValue(const AccessibilityResult<QVariant>& value)
{
    if (!value.succeeded() || !value.value || value.value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value.value->toString();
}

} // namespace

TextInserter::TextInserter(TargetTracker& tracker, InsertionAlerts& alerts, Desktop& desktop,
                           Accessibility& accessibility, Keyboard& keyboard, Clipboard& clipboard,
                           const Wording& wording, InsertionWorker& worker, Pause pause)
    : tracker_(tracker)
    , alerts_(alerts)
    , desktop_(desktop)
    , accessibility_(accessibility)
    , keyboard_(keyboard)
    , clipboard_(clipboard)
    , wording_(wording)
    , worker_(worker)
    , pause_(std::move(pause))
{
}

bool TextInserter::isFrontmost(const AppRef& app) const
{
    return isInFront(desktop_.frontmostApplication(), app);
}

void TextInserter::activateAndInsert(const QString& text, const AppRef& target, OutcomeHandler done)
{
    const QString name = applicationName(target, QStringLiteral("unknown"));
    debugLog(QStringLiteral("Activating %1 now...").arg(name));
    debugLog(QStringLiteral("Activation success: ") + trueOrFalse(desktop_.activate(target)));
    if (isFrontmost(target)) {
        debugLog(QStringLiteral("Frontmost app confirmed: ") + name);
        finishActivation(text, target, done);
        return;
    }
    confirmFrontmost(text, target, 1, std::move(done));
}

void TextInserter::confirmFrontmost(const QString& text, const AppRef& target, int recheck, OutcomeHandler done)
{
    // The thread stays free between the checks, so the target can come forward meanwhile.
    runAfter(frontmostRecheckIntervalMs, this, [this, text, target, recheck, done = std::move(done)]() mutable {
        if (isFrontmost(target)) {
            debugLog(QStringLiteral("Frontmost app confirmed: ") + applicationName(target, QStringLiteral("unknown")));
            finishActivation(text, target, done);
        } else if (recheck < frontmostRechecks) {
            confirmFrontmost(text, target, recheck + 1, std::move(done));
        } else {
            debugLog(QStringLiteral("Frontmost app not confirmed, continuing anyway"));
            finishActivation(text, target, done);
        }
    });
}

void TextInserter::finishActivation(const QString& text, const AppRef& target, const OutcomeHandler& done)
{
    insertTextInBackground(text, target, done);
}

void TextInserter::insertTextInBackground(const QString& text, const std::optional<AppRef>& target, OutcomeHandler done)
{
    worker_.post<InsertionOutcome>([this, text, target] { return insertText(text, target); }, this,
                                   [target, done = std::move(done)](InsertionOutcome outcome) {
                                       if (done)
                                           done(outcome, target);
                                   });
}

InsertionOutcome TextInserter::insertText(const QString& text, const std::optional<AppRef>& target)
{
    const std::optional<AppRef> front = target ? target : desktop_.frontmostApplication();
    debugLog(QStringLiteral("Front app is now: ") + applicationName(front, QStringLiteral("nil")));
    if (front && isTerminalLike(*front) && keyboard_.isSecureInputEnabled())
        alerts_.showSecureInputWarning(*front);

    clipboard_.setText(text);

    const AccessibilityInsertion inserted = insertViaAccessibility(text);
    if (inserted) {
        debugLog(QStringLiteral("Accessibility insert succeeded"));
        return InsertionOutcome::accessibility();
    }
    // The text may still arrive; a paste or typed keys on top of it would put it in twice.
    const auto leaveOnClipboard = [&](const std::optional<AppRef>& app) {
        debugLog(QStringLiteral("Target did not answer the AX insert — text stays on the clipboard"));
        alerts_.showClipboardFallbackNotice(app);
        return InsertionOutcome::clipboard(targetNotRespondingReason);
    };
    if (inserted.unanswered)
        return leaveOnClipboard(front);
    debugLog(QStringLiteral("Accessibility insert failed — checking if target app is valid before keyboard fallback"));

    std::optional<AppRef> pasteTarget = front;
    if (front) {
        const std::optional<AccessibilityResult<AccessibleElementPtr>> searched =
            lastSearch_ && lastSearch_->first == front->pid ? std::optional(lastSearch_->second) : std::nullopt;
        const AppRef resolved = tracker_.resolveInsertionTarget(*front, searched);
        if (resolved.pid != front->pid) {
            const QString resolvedName = applicationName(resolved, QStringLiteral("?"));
            debugLog(QStringLiteral("WARNING: Switching paste target: %1 → %2 — original target failed AX probe")
                         .arg(applicationName(front, QStringLiteral("?")), resolvedName));
            tracker_.setPreviousApp(resolved);
            if (tracker_.activateAndWait(resolved)) {
                const AccessibilityInsertion retried = insertViaAccessibility(text);
                if (retried) {
                    debugLog(QStringLiteral("AX insert succeeded with resolved target ") + resolvedName);
                    return InsertionOutcome::accessibility();
                }
                if (retried.unanswered)
                    return leaveOnClipboard(resolved);
            } else {
                debugLog(QStringLiteral("ERROR: Failed to activate resolved target %1, continuing with keyboard fallback")
                             .arg(resolvedName));
            }
            pasteTarget = resolved;
        }
    }

    debugLog(QStringLiteral("Using keyboard insertion fallback for: ") + applicationName(pasteTarget, QStringLiteral("nil")));
    const bool pasteCanLand = !(pasteTarget && KnownApplications::hasNoClipboardPasteKey(*pasteTarget));
    if (!pasteCanLand)
        debugLog(applicationName(pasteTarget, QStringLiteral("?"))
                 + QStringLiteral(" has no key that pastes the clipboard — typing instead"));
    if (pasteCanLand && pasteViaKeyboardEvent(pasteTarget)) {
        debugLog(PlatformTexts::pasteFallbackPostedLog(wording_));
        return InsertionOutcome::keyboard();
    }
    if (typeTextDirectly(text, pasteTarget)) {
        debugLog(QStringLiteral("Direct typing fallback posted"));
        return InsertionOutcome::keyboard();
    }
    debugLog(QStringLiteral("All insertion methods failed — text is on clipboard"));
    alerts_.showClipboardFallbackNotice(pasteTarget);
    return InsertionOutcome::clipboard(pasteTarget && isTerminalLike(*pasteTarget)
                                           ? QStringLiteral("terminal_secure_input_or_blocked")
                                           : QStringLiteral("keyboard_fallback_failed"));
}

AccessibilityInsertion TextInserter::confirmWrite(const AccessibleElement& element, const FieldBefore& before,
                                                  const QString& text, const QString& expected, bool writeTimedOut)
{
    // Toolkits answer a write with success whatever it did, so only the field's text tells. It
    // is read again for a moment: some applications apply a write after answering it.
    const QString firstLine = text.section(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]")), 0, 0);
    const auto landed = [&](const QString& now) {
        return now == expected || (now != before.text && now.contains(firstLine));
    };
    for (int read = 0; read < readBackAttempts; ++read) {
        if (read > 0)
            pause_(readBackInterval);
        const std::optional<QString> now = stringValue(element.value());
        if (!now) {
            debugLog(QStringLiteral("AX write unconfirmed: the field does not answer"));
            return {false, true};
        }
        if (landed(*now)) {
            debugLog(writeTimedOut ? QStringLiteral("AX write timed out but the text arrived — counted as inserted")
                                   : QStringLiteral("AX write confirmed by reading the field back"));
            return {true, false};
        }
    }
    debugLog(QStringLiteral("AX write reported %1 but the field did not change — not inserted")
                 .arg(writeTimedOut ? QStringLiteral("no answer") : QStringLiteral("success")));
    return {};
}

AccessibilityInsertion TextInserter::insertViaAccessibility(const QString& text)
{
    debugLog(QStringLiteral("Attempting AX insert into focused element"));
    lastSearch_.reset();
    const AccessibleElementPtr element = focusedElementForInsertion();
    if (!element) {
        debugLog(QStringLiteral("No focused element available for AX insert"));
        return {};
    }

    const AccessibilityResult<bool> editable = element->isEditable();
    if (editable.succeeded() && editable.value == false) {
        debugLog(QStringLiteral("Focused element is not editable"));
        return {};
    }

    // The field as it was: every write is judged by what it says afterwards.
    const AccessibilityResult<QVariant> value = element->value();
    if (!value.succeeded()) {
        debugLog(QStringLiteral("AXValue read failed: ") + codeText(value.error));
        return {};
    }
    if (!value.value || value.value->typeId() != QMetaType::QString) {
        debugLog(QStringLiteral("AXValue is not a string"));
        return {};
    }
    const AccessibilityResult<TextRange> range = element->selectedRange();
    if (!range.succeeded() || !range.value) {
        debugLog(QStringLiteral("AXSelectedTextRange unavailable: ") + codeText(range.error));
        return {};
    }
    const FieldBefore before{value.value->toString(), *range.value};
    // Counted in UTF-16 units, like the range.
    const qsizetype length = before.text.size();
    const qsizetype start = std::clamp<qsizetype>(before.selection.location, 0, length);
    const qsizetype count = std::clamp<qsizetype>(before.selection.length, 0, length - start);
    const QString expected = QString(before.text).replace(start, count, text);

    const AccessibilityResult<bool> settable = element->canSetSelectedText();
    if (settable.succeeded() && settable.value == true) {
        const AccessibilityError error = element->setSelectedText(text);
        if (error == AccessibilityError::Success || error == AccessibilityError::CannotComplete) {
            if (error == AccessibilityError::Success)
                debugLog(QStringLiteral("AXSelectedText insert answered success"));
            else
                debugLog(QStringLiteral("AXSelectedText set failed: ") + codeText(error));
            // Once a write was sent, another one could put the text in twice.
            return confirmWrite(*element, before, text, expected, error == AccessibilityError::CannotComplete);
        }
        debugLog(QStringLiteral("AXSelectedText set failed: ") + codeText(error));
    }

    const AccessibilityError setError = element->setValue(expected);
    if (setError != AccessibilityError::Success && setError != AccessibilityError::CannotComplete) {
        debugLog(QStringLiteral("AXValue set failed: ") + codeText(setError));
        return {};
    }
    const AccessibilityInsertion written =
        confirmWrite(*element, before, text, expected, setError == AccessibilityError::CannotComplete);
    if (written) {
        const AccessibilityError caretError = element->setSelectedRange({start + text.size(), 0});
        debugLog(QStringLiteral("AXSelectedTextRange set result: ") + codeText(caretError));
    }
    return written;
}

AccessibleElementPtr TextInserter::focusedElementForInsertion()
{
    const bool trusted = accessibility_.isTrusted();
    debugLog(QStringLiteral("Accessibility trusted for insert: ") + trueOrFalse(trusted));
    if (!trusted) {
        debugLog(QStringLiteral("Accessibility permission missing for insert"));
        alerts_.showAccessibilityAlert();
        return nullptr;
    }

    const auto search = [this](qint64 pid) {
        if (!lastSearch_ || lastSearch_->first != pid)
            lastSearch_.emplace(pid, accessibility_.focusedElement(pid));
        return lastSearch_->second;
    };
    const std::optional<AppRef> app = tracker_.previousApp() ? tracker_.previousApp() : tracker_.lastNonParlanceApp();
    if (app) {
        const AccessibilityResult<AccessibleElementPtr> focused = search(app->pid);
        if (focused.succeeded() && focused.value && *focused.value)
            return *focused.value;
        debugLog(QStringLiteral("Focused element fetch from previous app failed: ") + codeText(focused.error));
        // The target is busy; the focus found elsewhere would belong to another program.
        if (focused.error == AccessibilityError::CannotComplete)
            return nullptr;
    }

    const AccessibilityResult<qint64> focusedApp = accessibility_.focusedApplication();
    if (!focusedApp.succeeded() || !focusedApp.value) {
        debugLog(QStringLiteral("Could not get focused application: ") + codeText(focusedApp.error));
        return nullptr;
    }
    // A native Wayland target in front is off the bus: the bus's focus is in a window behind it.
    if (app && app->waylandNative && *focusedApp.value != app->pid) {
        debugLog(QStringLiteral("The accessibility bus's focus is in pid %1, not in the Wayland client in front "
                                "— no AX write")
                     .arg(*focusedApp.value));
        return nullptr;
    }
    const AccessibilityResult<AccessibleElementPtr> focused = search(*focusedApp.value);
    if (focused.succeeded() && focused.value && *focused.value)
        return *focused.value;
    debugLog(QStringLiteral("Could not get focused element from system-wide app: ") + codeText(focused.error));
    return nullptr;
}

bool TextInserter::pasteViaKeyboardEvent(const std::optional<AppRef>& target)
{
    debugLog(QStringLiteral("pasteViaKeyboardEvent() called"));
    debugLog(QStringLiteral("Clipboard content preview: '%1...'").arg(clipboard_.text().left(clipboardPreviewLength)));

    // Synthetic keys need no accessibility permission here; the chord is sent either way.
    const bool trusted = accessibility_.isTrusted();
    debugLog(QStringLiteral("Accessibility trusted: ") + trueOrFalse(trusted));
    if (!trusted)
        debugLog(QStringLiteral("WARNING: Accessibility permission not granted!"));
    if (keyboard_.isSecureInputEnabled())
        debugLog(PlatformTexts::secureInputPasteAttemptLog(wording_));

    if (target && !isFrontmost(*target)) {
        if (!desktop_.activate(*target))
            debugLog(PlatformTexts::activationForPasteFailedLog(wording_, applicationName(target, QStringLiteral("unknown"))));
        pause_(KnownApplications::isSlowToActivate(*target) ? slowActivationWait : activationWait);
    }

    const bool terminalLike = target && isTerminalLike(*target);
    for (int attempt = 1; attempt <= pasteAttempts; ++attempt) {
        for (int tap = 0; tap < keyboard_.eventTapCount(); ++tap) {
            if (!keyboard_.pressPasteChord(tap, terminalLike)) {
                debugLog(PlatformTexts::pasteEventsNotCreatedLog(wording_, tap));
                continue;
            }
            pause_(pasteKeyHold);
            keyboard_.releasePasteChord(tap, terminalLike);
            debugLog(PlatformTexts::pastePostedLog(wording_, QString::number(tap))
                     + QStringLiteral(", attempt=") + QString::number(attempt));
            pause_(afterPastePosted);
            return true;
        }
        pause_(betweenPasteAttempts);
    }

    if (pasteViaScriptedKeystroke(target))
        return true;
    debugLog(PlatformTexts::pasteFailedLog(wording_));
    return false;
}

bool TextInserter::pasteViaScriptedKeystroke(const std::optional<AppRef>& target)
{
    debugLog(PlatformTexts::scriptedPasteAttemptLog(wording_));
    // Outside names never reach anything that acts on them unless they look like identifiers.
    // \A and \z, unlike ^ and $, also refuse a name that ends in a line break.
    static const QRegularExpression identifierPattern(QStringLiteral("\\A[a-zA-Z0-9._-]+\\z"));
    const bool activateFirst = target && !target->bundleIdentifier.isEmpty();
    if (activateFirst && !identifierPattern.match(target->bundleIdentifier).hasMatch()) {
        debugLog(PlatformTexts::scriptedPasteIdentifierRejectedLog(wording_, target->bundleIdentifier));
        return false;
    }
    if (!keyboard_.canSendToWindows()) {
        debugLog(PlatformTexts::scriptedPasteNotCreatedLog(wording_));
        return false;
    }
    if (activateFirst) {
        desktop_.activate(*target);
        pause_(scriptedActivationDelay);
    }
    QString error;
    const qint64 pid = activateFirst ? target->pid : 0;
    if (!keyboard_.sendPasteChord(pid, target && isTerminalLike(*target), &error)) {
        debugLog(PlatformTexts::scriptedPasteFailedLog(wording_, error));
        return false;
    }
    debugLog(PlatformTexts::scriptedPasteSucceededLog(wording_));
    return true;
}

bool TextInserter::typeTextDirectly(const QString& text, const std::optional<AppRef>& target)
{
    if (text.isEmpty())
        return true;
    if (!keyboard_.canType(text)) {
        debugLog(QStringLiteral("Some characters of the text have no key on this keyboard route — nothing typed"));
        return false;
    }
    if (target) {
        if (keyboard_.isSecureInputEnabled() && isTerminalLike(*target)) {
            debugLog(PlatformTexts::secureInputTypingRefusedLog(wording_));
            return false;
        }
        if (!isFrontmost(*target)) {
            if (!desktop_.activate(*target))
                debugLog(QStringLiteral("WARNING: Failed to activate %1 for direct typing")
                             .arg(applicationName(target, QStringLiteral("unknown"))));
            pause_(typingActivationWait);
        }
    }

    const bool terminal = target && isTerminalLike(*target);
    const QStringList characters = scalars(text);
    bool failed = false;
    int typed = 0;
    int dropped = 0;
    for (qsizetype index = 0; index < characters.size() && !failed; ++index) {
        const QString& character = characters.at(index);
        bool sent = false;
        if (isLineBreak(character)) {
            if (character == u"\r" && characters.value(index + 1) == u"\n")
                continue; // one line break, typed at its \n
            // Return would send a chat message or run a terminal line.
            sent = terminal ? keyboard_.typeCharacter(QStringLiteral(" ")) : keyboard_.typeLineBreak();
        } else if (isDroppedControl(character)) {
            ++dropped;
            continue;
        } else {
            sent = keyboard_.typeCharacter(character);
        }
        if (!sent) {
            failed = true;
            break;
        }
        ++typed;
        pause_(betweenTypedCharacters);
    }
    keyboard_.finishTyping();
    if (dropped > 0)
        debugLog(QStringLiteral("Left out %1 control characters while typing").arg(dropped));
    return !failed && typed > 0;
}

bool TextInserter::isTerminalLike(const AppRef& app) const
{
    if (KnownApplications::isTerminal(app))
        return true;
    return KnownApplications::isEditorWithTerminal(app) && keyboard_.isSecureInputEnabled();
}

} // namespace parlance
