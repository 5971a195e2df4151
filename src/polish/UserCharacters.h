#pragma once

#include <QString>

namespace parlance {

// Text measured in user-perceived characters (extended grapheme clusters), so that an emoji
// with modifiers or a letter with combining marks counts as one.
namespace UserCharacters {

qsizetype count(const QString& text);
// The first `count` user-perceived characters of `text`.
QString left(const QString& text, qsizetype count);
// The first and the last user-perceived character; empty for an empty text.
QString first(const QString& text);
QString last(const QString& text);

} // namespace UserCharacters
} // namespace parlance
