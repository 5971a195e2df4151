#pragma once

#include "update/AppcastParser.h"

namespace parlance {

class Alerts;
class Desktop;
struct BuildInfo;

// Whether the feed's release is newer than the running build: a later user-visible version,
// or a later build number. Missing values of the build count as "0".
bool isNewerThanRunning(const AppcastItem& release, const BuildInfo& build);

// The "Update Available" alert. "Download Update" opens the release's download address in the
// browser when it is an http or https address; anything else is logged and not opened.
// Parlance downloads and installs nothing itself.
void offerUpdate(const AppcastItem& release, Alerts& alerts, Desktop& desktop);

} // namespace parlance
