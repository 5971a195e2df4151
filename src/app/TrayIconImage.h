#pragma once

#include <QIcon>

namespace parlance {

// The tray's microphone symbol, drawn so that it needs no icon theme.
QIcon microphoneIcon();
// A filled circle with a check mark: the tray's brief confirmation of a copy.
QIcon checkmarkIcon();

} // namespace parlance
