// The rule-based polish, which gets whatever the recogniser produced.
#include "FuzzSupport.h"

#include "polish/OnDevicePolish.h"

using namespace parlance;

// The first byte chooses the style and the kind of application; the rest is the transcript.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QList<PolishMode>& modes = allPolishModes();
    const PolishMode mode = modes.at(data[0] % modes.size());
    AppContext context;
    context.category = static_cast<AppCategory>((data[0] / modes.size()) % (int(AppCategory::general) + 1));
    const QString text = QString::fromUtf8(fuzz::bytesOf(data + 1, size - 1));

    const QString polished = polishOnDevice(text, mode, context);
    if (text.trimmed().isEmpty())
        fuzz::require(polished.isEmpty(), "a text of blanks gives an empty text");
    return 0;
}
