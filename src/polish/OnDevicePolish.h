#pragma once

#include "polish/AppCategory.h"
#include "polish/PolishMode.h"

#include <QString>

namespace parlance {

// Rewrites a transcript in the style of `mode` with fixed text rules: no model, no network.
// Never fails; a text of blanks gives an empty text. Uses only the category of `context`.
QString polishOnDevice(const QString& text, PolishMode mode, const AppContext& context);

} // namespace parlance
