// The buffer of funnel events kept in the settings between runs.
#include "FuzzSupport.h"

#include "platform/fake/FakeClock.h"
#include "records/UsageStatsManager.h"

#include <QNetworkAccessManager>

using namespace parlance;

namespace {

struct Setup {
    fuzz::ScratchSettings settings;
    SettingsStore& store = settings.store;
    FakeClock clock;
    QNetworkAccessManager network;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    setup.store.setData(UsageStatsManager::eventBufferKey, fuzz::bytesOf(data, size));
    const QString channel = QStringLiteral("direct");

    QList<FunnelEvent> loaded;
    {
        const UsageStatsManager stats(setup.store, setup.clock, setup.network, channel);
        loaded = stats.bufferedEvents();
    }
    fuzz::require(loaded.size() <= UsageStatsManager::maxBufferedEvents, "the buffer is bounded");
    const double now = double(setup.clock.now().toMSecsSinceEpoch()) / 1000.0;
    for (const FunnelEvent& event : loaded) {
        fuzz::require(now - event.timestamp <= UsageStatsManager::maxEventAgeDays * 86400.0,
                      "no event older than the age limit stays");
        fuzz::require(FunnelEvent::fromJson(event.toJson()) == event, "an event survives its own encoding");
    }

    const UsageStatsManager reloaded(setup.store, setup.clock, setup.network, channel);
    fuzz::require(reloaded.bufferedEvents() == loaded, "the stored buffer reads back as it was kept");
    return 0;
}
