#pragma once

#include <QByteArray>

namespace parlance {

// The last `limit` bytes of UTF-8 text at most, starting at a character boundary, so that a
// tail of valid text stays valid.
QByteArray utf8Tail(const QByteArray& text, qsizetype limit);

} // namespace parlance
