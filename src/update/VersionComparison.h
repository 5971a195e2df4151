#pragma once

#include <QString>

namespace parlance {

// True when `candidate` is a later version than `current`. Both are split at "." into decimal
// numbers (empty pieces dropped, a piece that is not a number counts as 0) and compared
// position by position, a missing position counting as 0: "1.10" is newer than "1.9",
// "1.2.0" equals "1.2", and "1.3b" reads as 1.0.
bool isNewerVersion(const QString& candidate, const QString& current);

} // namespace parlance
