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
class TargetTracker;

// Gets a dictated text into the focused field of another application: through the
// accessibility interface, a re-targeted attempt, the paste chord, the scripted paste, typed
// characters, and finally the clipboard with a notice. Main thread only; the chain blocks the
// thread for the short pauses between its synthetic events.
class TextInserter final : public QObject {
    Q_OBJECT
public:
    using OutcomeHandler = std::function<void(const InsertionOutcome& outcome, const std::optional<AppRef>& app)>;

    TextInserter(TargetTracker& tracker, InsertionAlerts& alerts, Desktop& desktop, Accessibility& accessibility,
                 Keyboard& keyboard, Clipboard& clipboard, const Wording& wording,
                 Pause pause = pauseCurrentThread);

    // Activates `target`, waits (without blocking) until it is in front, inserts, and hands
    // the outcome and the target to `done`.
    void activateAndInsert(const QString& text, const AppRef& target, OutcomeHandler done);

    InsertionOutcome insertText(const QString& text, const std::optional<AppRef>& target);
    bool insertViaAccessibility(const QString& text);
    AccessibleElementPtr focusedElementForInsertion();
    bool pasteViaKeyboardEvent(const std::optional<AppRef>& target);
    // The paste chord sent straight to the target's focused window.
    bool pasteViaScriptedKeystroke(const std::optional<AppRef>& target);
    bool typeTextDirectly(const QString& text, const std::optional<AppRef>& target);
    bool isTerminalLike(const AppRef& app) const;

private:
    void confirmFrontmost(const QString& text, const AppRef& target, int recheck, OutcomeHandler done);
    void finishActivation(const QString& text, const AppRef& target, const OutcomeHandler& done);
    bool isFrontmost(const AppRef& app) const;

    TargetTracker& tracker_;
    InsertionAlerts& alerts_;
    Desktop& desktop_;
    Accessibility& accessibility_;
    Keyboard& keyboard_;
    Clipboard& clipboard_;
    const Wording& wording_;
    Pause pause_;
};

} // namespace parlance
