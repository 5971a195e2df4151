#include "core/Utf8Tail.h"

namespace parlance {

QByteArray utf8Tail(const QByteArray& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype start = text.size() - limit;
    // Continuation bytes (10xxxxxx) belong to a character that began before the cut.
    while (start < text.size() && (static_cast<unsigned char>(text.at(start)) & 0xC0) == 0x80)
        ++start;
    return text.sliced(start);
}

} // namespace parlance
