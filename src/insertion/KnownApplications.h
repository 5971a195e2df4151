#pragma once

#include "platform/Desktop.h"

namespace parlance::KnownApplications {

// Terminals by identity or by lower-cased display name: they paste with the terminal chord
// and drop synthetic keys while their secure keyboard is on.
bool isTerminal(const AppRef& app);
// Editors with an integrated terminal, which behave like terminals while secure input is on.
bool isEditorWithTerminal(const AppRef& app);
// Terminals whose default key bindings have no key that pastes the clipboard (xterm pastes
// only the primary selection), so a posted paste chord would land nothing.
bool hasNoClipboardPasteKey(const AppRef& app);
// Applications that take longer to accept keys after being activated.
bool isSlowToActivate(const AppRef& app);

} // namespace parlance::KnownApplications
