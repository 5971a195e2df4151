// Spoken arithmetic in whatever a recogniser heard.
#include "FuzzSupport.h"

#include "polish/SpokenMath.h"

#include <cmath>
#include <cstring>

using namespace parlance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    const QString resolved = resolveSpokenMath(text);
    fuzz::require(text.trimmed().isEmpty() || !resolved.trimmed().isEmpty(), "a transcript never resolves to nothing");

    if (const std::optional<double> number = parseSpokenNumber(text))
        fuzz::require(!std::isnan(*number), "a parsed number is a number");

    // Any double, the results of the arithmetic above included, can be written out.
    if (size >= sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data, sizeof value);
        fuzz::require(!formatMathResult(value).isEmpty(), "every result is written out");
    }
    return 0;
}
