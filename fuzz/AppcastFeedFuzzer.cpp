// The update feed, fetched from the network.
#include "FuzzSupport.h"

#include "update/AppcastParser.h"

using namespace parlance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const std::optional<AppcastItem> latest = AppcastParser::latestItem(fuzz::bytesOf(data, size), &error);
    if (!latest)
        return 0;
    fuzz::require(error.isEmpty(), "a release comes without an error");
    fuzz::require(!latest->title.isEmpty() && latest->title.size() <= AppcastParser::maximumTitleLength,
                  "the title is one short line");
    fuzz::require(latest->title == latest->title.simplified(), "the title is one line without surrounding blanks");
    fuzz::require(!latest->downloadURL.isEmpty() && latest->downloadURL == latest->downloadURL.trimmed(),
                  "a release has a download address");
    fuzz::require(!latest->shortVersion.isEmpty() && !latest->buildNumber.isEmpty(), "a release has versions");
    return 0;
}
