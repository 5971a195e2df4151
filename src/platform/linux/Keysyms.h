#pragma once

#include <cstdint>
#include <optional>

namespace parlance {

constexpr uint32_t keysymTab = 0xff09;

// The keysym that types `codePoint` whatever the layout; nothing for control characters,
// which would act as keys. Keysyms of Latin-1 characters equal their code points; those of
// the other Unicode characters are the code point plus 0x01000000.
constexpr std::optional<uint32_t> keysymForCharacter(char32_t codePoint)
{
    if (codePoint == U'\t')
        return keysymTab;
    if (codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0) || codePoint > 0x10ffff)
        return std::nullopt;
    if (codePoint <= 0xff)
        return codePoint;
    return 0x01000000 | codePoint;
}

} // namespace parlance
