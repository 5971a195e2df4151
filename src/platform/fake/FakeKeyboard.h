#pragma once

#include "platform/Keyboard.h"

#include <QList>
#include <QSet>

namespace parlance {

// Records every synthetic key event in order.
class FakeKeyboard final : public Keyboard {
public:
    struct Event {
        enum class Kind { PressPasteChord, ReleasePasteChord, SendPasteChord, TypeCharacter, TypeLineBreak, FinishTyping };
        Kind kind;
        int tap = -1;
        bool terminalLike = false;
        qint64 pid = 0;
        QString character;
    };

    int eventTapCount() const override { return tapCount; }
    bool pressPasteChord(int tap, bool terminalLike) override
    {
        if (failingTaps.contains(tap))
            return false;
        events.append({Event::Kind::PressPasteChord, tap, terminalLike});
        return true;
    }
    void releasePasteChord(int tap, bool terminalLike) override
    {
        events.append({Event::Kind::ReleasePasteChord, tap, terminalLike});
    }
    bool canSendToWindows() const override { return sendingPossible; }
    bool sendPasteChord(qint64 pid, bool terminalLike, QString* error) override
    {
        events.append({Event::Kind::SendPasteChord, -1, terminalLike, pid});
        if (!sendError.isEmpty() && error)
            *error = sendError;
        return sendError.isEmpty();
    }
    bool canType(const QString&) const override { return typable; }
    bool typeCharacter(const QString& character) override
    {
        if (typingFails)
            return false;
        events.append({Event::Kind::TypeCharacter, -1, false, 0, character});
        return true;
    }
    bool typeLineBreak() override
    {
        if (typingFails)
            return false;
        events.append({Event::Kind::TypeLineBreak});
        return true;
    }
    void finishTyping() override { events.append({Event::Kind::FinishTyping}); }
    bool isSecureInputEnabled() const override { return secureInput; }

    QList<Event> eventsOf(Event::Kind kind) const
    {
        QList<Event> result;
        for (const Event& event : events)
            if (event.kind == kind)
                result.append(event);
        return result;
    }
    QStringList typedCharacters() const
    {
        QStringList result;
        for (const Event& event : eventsOf(Event::Kind::TypeCharacter))
            result.append(event.character);
        return result;
    }

    int tapCount = 3;
    QSet<int> failingTaps;
    bool sendingPossible = true;
    QString sendError;
    bool typingFails = false;
    bool typable = true;
    bool secureInput = false;
    QList<Event> events;
};

} // namespace parlance
