#pragma once

#include <QString>

namespace parlance {

// How one insertion attempt ended.
struct InsertionOutcome {
    enum class Kind {
        Accessibility, // written into the focused element through the accessibility interface
        Keyboard,      // a paste chord or typed keys were posted to the target
        Clipboard,     // every way failed; the text is only on the clipboard
    };

    Kind kind = Kind::Clipboard;
    QString reason; // why the text stayed on the clipboard; empty for the other kinds

    static InsertionOutcome accessibility() { return {Kind::Accessibility, {}}; }
    static InsertionOutcome keyboard() { return {Kind::Keyboard, {}}; }
    static InsertionOutcome clipboard(const QString& reason) { return {Kind::Clipboard, reason}; }

    bool operator==(const InsertionOutcome&) const = default;
};

} // namespace parlance
