#pragma once

#include "polish/AppCategory.h"
#include "polish/PolishMode.h"
#include "polish/TranscriptLanguage.h"

#include <QString>

namespace parlance {

// Rewrites a transcript in the style of `mode` with fixed text rules: no model, no network.
// Never fails; a text of blanks gives an empty text. Uses only the category of `context`.
// The rules are English: a transcript in another language only gets its blanks tidied and its
// first letter capitalised.
QString polishOnDevice(const QString& text, PolishMode mode, const AppContext& context,
                       const TranscriptLanguage& language = {});

} // namespace parlance
