#pragma once

#include "FakeRecordingRecognizer.h"
#include "FakeTimers.h"

#include "core/SettingsStore.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/TemporarySettingsLocation.h"
#include "records/UsageStatsManager.h"
#include "ui/RecordingPanel.h"
#include "ui/RecordingViewModel.h"

#include <QNetworkAccessManager>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

namespace parlance::testing {

// Real usage statistics kept in a settings file of their own.
struct TemporaryUsageStats {
    TemporarySettingsLocation location;
    SettingsStore store{location.filePath()};
    FakeClock clock;
    QNetworkAccessManager network;
    UsageStatsManager manager{store, clock, network, QStringLiteral("direct")};
};

// A view model over a scripted recogniser and hand-fired timers; what it hands on is collected
// in `delivered`.
struct ScriptedRecording {
    ScriptedRecording()
    {
        viewModel.setCompletionHandler([this](const QString& text) { delivered.append(text); });
    }

    TemporaryUsageStats stats;
    UsageStatsManager& usageStats = stats.manager;
    FakeRecordingRecognizer recognizer;
    FakeTimers timers;
    RecordingViewModel viewModel{recognizer, usageStats, timers};
    QStringList delivered;
};

// A named item of the panel's content; nothing when there is none.
inline QQuickItem* panelItem(const RecordingPanel& panel, const char* objectName)
{
    return panel.window()->contentItem()->findChild<QQuickItem*>(QString::fromLatin1(objectName));
}

} // namespace parlance::testing
