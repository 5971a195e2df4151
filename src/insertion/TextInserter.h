#pragma once

#include "insertion/InsertionOutcome.h"
#include "insertion/Pause.h"
#include "platform/Accessibility.h"
#include "platform/Clipboard.h"
#include "platform/Desktop.h"
#include "platform/Keyboard.h"
#include "platform/Wording.h"

#include <QObject>

#include <functional>
#include <optional>

namespace parlance {

class InsertionAlerts;
class InsertionWorker;
class TargetTracker;

// How a write through the accessibility interface ended, as the field read back says.
// `unanswered`: the field could not be read back, so the text may still arrive; nothing else
// may be sent.
struct AccessibilityInsertion {
    bool inserted = false;
    bool unanswered = false;

    explicit operator bool() const { return inserted; }
};

// Gets a dictated text into the focused field of another application: through the
// accessibility interface, a re-targeted attempt, the paste chord, the scripted paste, typed
// characters, and finally the clipboard with a notice. The chain runs on the insertion thread
// (it waits for other applications and pauses between its synthetic events); the entry points
// are called on the GUI thread and hand the outcome back there.
class TextInserter final : public QObject {
    Q_OBJECT
public:
    using OutcomeHandler = std::function<void(const InsertionOutcome& outcome, const std::optional<AppRef>& app)>;

    TextInserter(TargetTracker& tracker, InsertionAlerts& alerts, Desktop& desktop, Accessibility& accessibility,
                 Keyboard& keyboard, Clipboard& clipboard, const Wording& wording, InsertionWorker& worker,
                 Pause pause = pauseCurrentThread);

    // Activates `target`, waits (without blocking) until its window is in front, inserts on the
    // insertion thread, and hands the outcome and the target to `done` on the GUI thread.
    void activateAndInsert(const QString& text, const AppRef& target, OutcomeHandler done);
    // Runs the chain on the insertion thread and hands the outcome and `target` to `done` on
    // the GUI thread.
    void insertTextInBackground(const QString& text, const std::optional<AppRef>& target, OutcomeHandler done);

    // The chain itself, on the calling thread.
    InsertionOutcome insertText(const QString& text, const std::optional<AppRef>& target);
    AccessibilityInsertion insertViaAccessibility(const QString& text);
    AccessibleElementPtr focusedElementForInsertion();
    bool pasteViaKeyboardEvent(const std::optional<AppRef>& target);
    // The paste chord sent straight to the target's focused window.
    bool pasteViaScriptedKeystroke(const std::optional<AppRef>& target);
    // Types `text`; line breaks become spaces in terminals and Shift+Return elsewhere, so that
    // nothing is submitted or run; other control characters but tabs are left out.
    bool typeTextDirectly(const QString& text, const std::optional<AppRef>& target);
    bool isTerminalLike(const AppRef& app) const;

private:
    void confirmFrontmost(const QString& text, const AppRef& target, int recheck, OutcomeHandler done);
    void finishActivation(const QString& text, const AppRef& target, const OutcomeHandler& done);
    bool isFrontmost(const AppRef& app) const;
    // The field's text and selection before a write.
    struct FieldBefore {
        QString text;
        TextRange selection;
    };
    AccessibilityInsertion confirmWrite(const AccessibleElement& element, const FieldBefore& before, const QString& text,
                                        const QString& expected, bool writeTimedOut);

    TargetTracker& tracker_;
    InsertionAlerts& alerts_;
    Desktop& desktop_;
    Accessibility& accessibility_;
    Keyboard& keyboard_;
    Clipboard& clipboard_;
    const Wording& wording_;
    InsertionWorker& worker_;
    Pause pause_;
    // The focused-element search of the last accessibility attempt, by process: a failing
    // search is not repeated within one attempt, nor by the target probe that follows it.
    std::optional<std::pair<qint64, AccessibilityResult<AccessibleElementPtr>>> lastSearch_;
};

} // namespace parlance
