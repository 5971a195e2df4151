// The stored history list, as another process or an older version may have left it.
#include "FuzzSupport.h"

#include "platform/fake/FakeClock.h"
#include "records/HistoryManager.h"

#include <algorithm>

using namespace parlance;

namespace {

struct Setup {
    fuzz::ScratchSettings settings;
    SettingsStore& store = settings.store;
    FakeClock clock;
    HistoryManager history{store, clock};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    HistoryManager& history = setup.history;
    setup.store.setData(HistoryManager::historyKey, fuzz::bytesOf(data, size));

    const QList<HistoryItem> stored = history.items();
    for (const HistoryItem& item : stored)
        fuzz::require(!item.relativeTime(setup.clock.now()).isEmpty(), "every entry tells its age");

    history.setItems(stored);
    fuzz::require(history.items() == stored, "a list read back after writing it is the same list");

    const QString dictated = QStringLiteral("Fuzzed dictation");
    history.add(dictated);
    const QList<HistoryItem> added = history.items();
    fuzz::require(!added.isEmpty() && added.first().text == dictated, "an added text comes first");
    fuzz::require(added.size() <= HistoryManager::maxItems, "an addition trims the list to its bound");
    fuzz::require(added.size() == std::min(HistoryManager::maxItems, stored.size() + 1) ||
                      std::any_of(stored.begin(), stored.end(), [&](const HistoryItem& item) { return item.text == dictated; }),
                  "an addition drops nothing but the oldest entries and an earlier copy of its text");
    return 0;
}
