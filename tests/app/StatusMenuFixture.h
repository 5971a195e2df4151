#pragma once

#include "FakeTimers.h"
#include "app/LaunchAtLogin.h"
#include "app/StatusMenu.h"
#include "core/SettingsStore.h"
#include "platform/Wording.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeLoginItems.h"
#include "records/HistoryManager.h"
#include "records/VocabularyManager.h"

#include <QTemporaryDir>

namespace parlance::testing {

// What the tray menu works with: real history and vocabulary stores in a temporary folder, a
// fake clipboard, clock and login registration, and timers the test fires by hand.
struct StatusMenuStores {
    StatusMenuServices services(BuildInfo build, bool restrictedBuild = false,
                                std::function<std::optional<QString>()> askForWord = [] { return std::nullopt; })
    {
        return {std::move(build), linuxWording(), restrictedBuild, history, vocabulary, clipboard, clock,
                launchAtLogin,    timers,         std::move(askForWord)};
    }

    QTemporaryDir folder;
    SettingsStore settings{folder.filePath("parlance.conf")};
    FakeClock clock;
    HistoryManager history{settings, clock};
    VocabularyManager vocabulary{settings, folder.filePath("vocabulary")};
    FakeClipboard clipboard;
    FakeLoginItems loginItems;
    FakeAlerts alerts;
    LaunchAtLogin launchAtLogin{loginItems, settings, alerts};
    FakeTimers timers;
};

} // namespace parlance::testing
