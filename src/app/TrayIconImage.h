#pragma once

#include <QIcon>

namespace parlance {

// The tray's microphone symbol, drawn so that it needs no icon theme.
QIcon microphoneIcon();

} // namespace parlance
