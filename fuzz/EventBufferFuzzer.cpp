// The buffer of funnel events kept in the settings between runs.
#include "FuzzSupport.h"

#include "core/SettingsStore.h"
#include "platform/fake/FakeClock.h"
#include "records/UsageStatsManager.h"

#include <QNetworkAccessManager>

#include <memory>

using namespace parlance;

namespace {

struct Setup {
    std::unique_ptr<QTemporaryDir> folder = fuzz::scratchFolder();
    SettingsStore store{folder->filePath(QStringLiteral("parlance.conf"))};
    FakeClock clock;
    QNetworkAccessManager network;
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
    setup->store.setData(UsageStatsManager::eventBufferKey, fuzz::bytesOf(data, size));
    const QString channel = QStringLiteral("direct");

    QList<FunnelEvent> loaded;
    {
        const UsageStatsManager stats(setup->store, setup->clock, setup->network, channel);
        loaded = stats.bufferedEvents();
    }
    fuzz::require(loaded.size() <= UsageStatsManager::maxBufferedEvents, "the buffer is bounded");
    const double now = double(setup->clock.now().toMSecsSinceEpoch()) / 1000.0;
    for (const FunnelEvent& event : loaded) {
        fuzz::require(now - event.timestamp <= UsageStatsManager::maxEventAgeDays * 86400.0,
                      "no event older than the age limit stays");
        fuzz::require(FunnelEvent::fromJson(event.toJson()) == event, "an event survives its own encoding");
    }

    const UsageStatsManager reloaded(setup->store, setup->clock, setup->network, channel);
    fuzz::require(reloaded.bufferedEvents() == loaded, "the stored buffer reads back as it was kept");
    return 0;
}
