#pragma once

#include "core/SettingsStore.h"
#include "platform/Wording.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeKeychain.h"
#include "platform/fake/TemporarySettingsLocation.h"
#include "records/HistoryManager.h"
#include "records/UsageStatsManager.h"
#include "records/VocabularyManager.h"
#include "ui/MainWindowViewModel.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

namespace parlance::testing {

// The main window's view model over real records kept in temporary files, a keychain and a
// clipboard in memory, with the Linux wording.
struct MainWindowParts {
    TemporarySettingsLocation location;
    SettingsStore settings{location.filePath()};
    FakeClock clock;
    QNetworkAccessManager network;
    QTemporaryDir vocabularyFolder;
    HistoryManager history{settings, clock};
    VocabularyManager vocabulary{settings, vocabularyFolder.path()};
    UsageStatsManager stats{settings, clock, network, QStringLiteral("direct")};
    FakeKeychain keychain;
    FakeClipboard clipboard;
    MainWindowViewModel viewModel{settings, history, vocabulary, stats, keychain, clipboard, linuxWording()};
};

} // namespace parlance::testing
