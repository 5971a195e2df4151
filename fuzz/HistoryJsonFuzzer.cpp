// The stored history list, as another process or an older version may have left it.
#include "FuzzSupport.h"

#include "core/SettingsStore.h"
#include "platform/fake/FakeClock.h"
#include "records/HistoryManager.h"


#include <memory>

using namespace parlance;

namespace {

struct Setup {
    std::unique_ptr<QTemporaryDir> folder = fuzz::scratchFolder();
    SettingsStore store{folder->filePath(QStringLiteral("parlance.conf"))};
    FakeClock clock;
    HistoryManager history{store, clock};
};
std::unique_ptr<Setup> setup;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startQt();
    setup = std::make_unique<Setup>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HistoryManager& history = setup->history;
    setup->store.setData(HistoryManager::historyKey, fuzz::bytesOf(data, size));

    const QList<HistoryItem> stored = history.items();
    for (const HistoryItem& item : stored)
        fuzz::require(!item.relativeTime(setup->clock.now()).isEmpty(), "every entry tells its age");

    history.setItems(stored);
    fuzz::require(history.items() == stored, "a list read back after writing it is the same list");

    const QString dictated = QStringLiteral("Fuzzed dictation");
    history.add(dictated);
    const QList<HistoryItem> added = history.items();
    fuzz::require(!added.isEmpty() && added.first().text == dictated, "an added text comes first");
    fuzz::require(added.size() <= std::max(HistoryManager::maxItems, stored.size() + 1), "the list is bounded");
    return 0;
}
