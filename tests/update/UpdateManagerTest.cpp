#include "LogCapture.h"
#include "UpdateFeedServer.h"
#include "core/AppSettings.h"
#include "core/SettingsStore.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeUpdater.h"
#include "platform/fake/TemporarySettingsLocation.h"
#include "update/FeedReader.h"
#include "update/FeedUpdater.h"
#include "update/UpdateManager.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace parlance {
namespace {

using namespace std::chrono_literals;
using testing::feedAnnouncing;

constexpr int generousWaitMilliseconds = 20000;

class UpdateTest : public ::testing::Test {
protected:
    QString webSite() const { return site.server.url().toString(); }
    QUrl feed() const { return site.server.url(QStringLiteral("/appcast.xml")); }

    bool waitForAlerts(qsizetype count)
    {
        return QTest::qWaitFor([&] { return alerts.shown.size() >= count; }, generousWaitMilliseconds);
    }

    BuildInfo running{QStringLiteral("Parlance"), QStringLiteral("1.4.2"), QStringLiteral("42"), std::nullopt};
    FakeAlerts alerts;
    FakeDesktop desktop;
    FakeClock clock;
    TemporarySettingsLocation location;
    SettingsStore store{location.filePath()};
    testing::UpdateFeedServer site;
};

// The application's own updater against a loopback feed.
class FeedUpdaterTest : public UpdateTest {
protected:
    bool waitUntilIdle()
    {
        return QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, generousWaitMilliseconds);
    }

    FeedReader reader{FeedLimits{2s}};
    FeedUpdater updater{feed(), reader, alerts, desktop, running};
    QSignalSpy aborted{&updater, &Updater::aborted};
};

TEST_F(FeedUpdaterTest, ANewerReleaseIsOfferedForDownloadInTheBrowser)
{
    site.answer.body = feedAnnouncing("1.5", "50", "https://example.org/parlance-1.5.tar.gz");
    updater.checkForUpdatesInBackground();
    EXPECT_FALSE(updater.canCheckForUpdates());
    ASSERT_TRUE(waitForAlerts(1));

    const Alert& offer = alerts.shown.first();
    EXPECT_EQ(offer.title, "Update Available");
    EXPECT_EQ(offer.text, "Parlance 1.5 is available. Download the latest version now.");
    EXPECT_EQ(offer.buttons, (QStringList{"Download Update", "Not Now"}));
    EXPECT_EQ(desktop.openedUrls, QStringList{"https://example.org/parlance-1.5.tar.gz"});
    EXPECT_TRUE(updater.canCheckForUpdates());
    EXPECT_TRUE(aborted.isEmpty());
}

TEST_F(FeedUpdaterTest, OnlyWebAddressesAreOpened)
{
    struct LinkCase {
        QByteArray url;
        QStringList opened;
        int answer;
    };
    const LinkCase cases[] = {
        {"http://example.org/p.tar.gz", {"http://example.org/p.tar.gz"}, 0},
        {"https://example.org/p.tar.gz", {}, 1}, // "Not Now"
        {"file:///etc/passwd", {}, 0},
        {"javascript:alert(1)", {}, 0},
        {"https://exa mple.org/p", {}, 0},
        {"https:///no-host", {}, 0},
    };
    for (const LinkCase& c : cases) {
        alerts.shown.clear();
        desktop.openedUrls.clear();
        alerts.answers = {c.answer};
        site.answer.body = feedAnnouncing("2.0", "200", c.url);
        updater.checkForUpdates();
        ASSERT_TRUE(waitForAlerts(1)) << c.url.constData();
        EXPECT_EQ(alerts.shown.first().title, "Update Available") << c.url.constData();
        EXPECT_EQ(desktop.openedUrls, c.opened) << c.url.constData();
    }
}

TEST_F(FeedUpdaterTest, TheUserHearsWhenThereIsNoNewerRelease)
{
    for (const QByteArray& version : {QByteArray("1.4.2"), QByteArray("1.4.1")}) {
        alerts.shown.clear();
        site.answer.body = feedAnnouncing(version, version == "1.4.2" ? "42" : "41");
        updater.checkForUpdates();
        ASSERT_TRUE(waitForAlerts(1));
        EXPECT_EQ(alerts.shown.first().title, "You’re up to date");
        EXPECT_EQ(alerts.shown.first().text, "Parlance 1.4.2 is the newest version available.");
    }

    // A scheduled check keeps quiet about it.
    alerts.shown.clear();
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(site.server.requests().size(), 3);
}

TEST_F(FeedUpdaterTest, AFailedCheckIsReportedAndShownOnlyToTheUser)
{
    site.answer = {500, "broken", "text/plain", {}, false, -1};
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(aborted.wait(generousWaitMilliseconds));
    EXPECT_TRUE(alerts.shown.isEmpty());

    site.answer = {200, "<rss><channel><item>", "application/rss+xml", {}, false, -1};
    updater.checkForUpdates();
    ASSERT_TRUE(waitForAlerts(1));
    ASSERT_EQ(aborted.size(), 2);
    EXPECT_TRUE(aborted.last().first().toString().contains("not well-formed"));
    EXPECT_EQ(alerts.shown.first().title, "Update Error");
    EXPECT_TRUE(alerts.shown.first().text.startsWith("Parlance could not check for updates: the feed is not well-formed"));
}

TEST_F(FeedUpdaterTest, AskingDuringACheckMakesThatCheckReportToTheUser)
{
    QSignalSpy changes(&updater, &Updater::canCheckForUpdatesChanged);
    updater.checkForUpdatesInBackground();
    updater.checkForUpdates();
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(waitForAlerts(1));
    EXPECT_EQ(alerts.shown.first().title, "You’re up to date");
    EXPECT_EQ(site.server.requests().size(), 1);
    EXPECT_EQ(changes.size(), 2);
}

// The manager with a scripted updater (schedule, menu, fallback) and with its own.
class UpdateManagerTest : public UpdateTest {
protected:
    void SetUp() override { store.setString(SettingsKey::webSiteAddress, webSite()); }

    UpdateManagerServices services() { return {store, alerts, desktop, clock, running}; }

    UpdateManager& open(std::chrono::milliseconds scheduleTick = 1h)
    {
        UpdateManagerOptions options;
        options.scheduleTick = scheduleTick;
        options.feedTimeout = 2s;
        options.makeUpdater = [this](const QUrl& url, FeedReader&) {
            madeFor = url;
            auto made = std::make_unique<FakeUpdater>();
            updater = made.get();
            return made;
        };
        manager = std::make_unique<UpdateManager>(services(), std::move(options));
        return *manager;
    }

    bool waitForFallback()
    {
        return QTest::qWaitFor([&] { return !manager->isFallbackCheckInProgress(); }, generousWaitMilliseconds);
    }

    testing::LogCapture log;
    FakeUpdater* updater = nullptr;
    std::optional<QUrl> madeFor;
    std::unique_ptr<UpdateManager> manager;
};

TEST_F(UpdateManagerTest, TheFeedIsTheWebSitesAppcast)
{
    struct AddressCase {
        QString webSite;
        std::optional<QString> feed;
        QString log;
    };
    const QString off = QStringLiteral("; update checks are off");
    const AddressCase cases[] = {
        {"https://parlance.example.org", "https://parlance.example.org/appcast.xml", {}},
        {"  https://parlance.example.org/site/ ", "https://parlance.example.org/site/appcast.xml", {}},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/appcast.xml", {}},
        {"http://localhost:8080/", "http://localhost:8080/appcast.xml", {}},
        {"", std::nullopt, "No web-site address is set" + off},
        {"http://parlance.example.org", std::nullopt, "The update feed needs an https web-site address" + off},
        {"ftp://parlance.example.org", std::nullopt, "The web-site address is not an http or https address" + off},
        {"parlance.example.org", std::nullopt, "The web-site address is not an http or https address" + off},
    };
    for (const AddressCase& c : cases) {
        testing::LogCapture caseLog;
        store.setString(SettingsKey::webSiteAddress, c.webSite);
        madeFor.reset();
        UpdateManager& made = open();
        const std::optional<QUrl> url = made.appcastURL();
        EXPECT_EQ(url.has_value(), c.feed.has_value()) << c.webSite.toStdString();
        if (url && c.feed) {
            EXPECT_EQ(url->toString(), *c.feed);
            EXPECT_EQ(madeFor, url);
        }
        EXPECT_EQ(made.hasUpdater(), c.feed.has_value()) << c.webSite.toStdString();
        if (!c.feed) {
            EXPECT_FALSE(madeFor) << c.webSite.toStdString();
            EXPECT_EQ(caseLog.messages(), QStringList{c.log}) << c.webSite.toStdString();
        }

        // Worked out once: a later change of the setting counts from the next start.
        store.setString(SettingsKey::webSiteAddress, QStringLiteral("https://elsewhere.example.org"));
        EXPECT_EQ(made.appcastURL(), url);
    }
}

TEST_F(UpdateManagerTest, WithoutAWebSiteNothingIsEverChecked)
{
    store.setString(SettingsKey::webSiteAddress, QString());
    UpdateManager& made = open(10ms);
    EXPECT_FALSE(made.canCheckForUpdates());
    made.checkForUpdates();
    made.updaterDidAbort(QStringLiteral("no feed"));
    EXPECT_FALSE(made.isFallbackCheckInProgress());
    QTest::qWait(100);
    EXPECT_TRUE(site.server.requests().isEmpty());
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(UpdateManagerTest, ARestrictedBuildHasNoUpdateManager)
{
    EXPECT_EQ(createUpdateManager(services(), true), nullptr);
    QTest::qWait(100);
    EXPECT_TRUE(site.server.requests().isEmpty());

    const std::unique_ptr<UpdateManager> unrestricted = createUpdateManager(services(), false);
    ASSERT_NE(unrestricted, nullptr);
    EXPECT_TRUE(unrestricted->hasUpdater());
}

TEST_F(UpdateManagerTest, ChecksAtStartThenDaily)
{
    open(10ms);
    ASSERT_NE(updater, nullptr);
    EXPECT_EQ(updater->backgroundChecks, 0) << "the first check waits for the event loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->backgroundChecks == 1; }, generousWaitMilliseconds));
    updater->finish();

    clock.advanceSeconds(23 * 3600);
    QTest::qWait(200);
    EXPECT_EQ(updater->backgroundChecks, 1);

    clock.advanceSeconds(3600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->backgroundChecks == 2; }, generousWaitMilliseconds));

    // A check that is due while another runs is not stacked on it; the day counts from then.
    clock.advanceSeconds(24 * 3600);
    QTest::qWait(200);
    EXPECT_EQ(updater->backgroundChecks, 2);
    updater->finish();
    clock.advanceSeconds(24 * 3600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->backgroundChecks == 3; }, generousWaitMilliseconds));

    // A clock set back does not postpone the next check.
    updater->finish();
    clock.advanceSeconds(-30 * 24 * 3600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->backgroundChecks == 4; }, generousWaitMilliseconds));
    EXPECT_EQ(updater->userChecks, 0);
}

TEST_F(UpdateManagerTest, TheMenuActionAsksTheUpdater)
{
    UpdateManager& made = open();
    QSignalSpy changes(&made, &UpdateManager::canCheckForUpdatesChanged);
    EXPECT_TRUE(made.canCheckForUpdates());
    made.checkForUpdates();
    EXPECT_EQ(updater->userChecks, 1);
    EXPECT_FALSE(made.canCheckForUpdates());
    updater->finish();
    EXPECT_TRUE(made.canCheckForUpdates());
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(UpdateManagerTest, AnAbortedCheckFallsBackToReadingTheFeed)
{
    site.answer.body = feedAnnouncing("1.5", "50", "https://example.org/parlance-1.5.tar.gz");
    UpdateManager& made = open();
    updater->abort(QStringLiteral("the release could not be verified"));
    EXPECT_TRUE(made.isFallbackCheckInProgress());
    ASSERT_TRUE(waitForAlerts(1));
    ASSERT_TRUE(waitForFallback());

    EXPECT_TRUE(log.contains("Parlance updater update error: the release could not be verified"));
    EXPECT_EQ(alerts.shown.first().title, "Update Available");
    EXPECT_EQ(alerts.shown.first().text, "Parlance 1.5 is available. Download the latest version now.");
    EXPECT_EQ(desktop.openedUrls, QStringList{"https://example.org/parlance-1.5.tar.gz"});
    ASSERT_EQ(site.server.requests().size(), 1);
    EXPECT_EQ(site.server.requests().first().path, "/appcast.xml");
}

TEST_F(UpdateManagerTest, TheFallbackKeepsQuietUnlessThereIsANewerRelease)
{
    struct QuietCase {
        const char* what;
        testing::HttpResponse answer;
        QString log; // the fallback's own log line, when it writes one
    };
    const QuietCase cases[] = {
        {"same release", {200, feedAnnouncing("1.4.2", "42"), "application/rss+xml", {}, false, -1}, {}},
        {"older release", {200, feedAnnouncing("1.3", "30"), "application/rss+xml", {}, false, -1}, {}},
        {"server error", {503, "busy", "text/plain", {}, false, -1}, "Manual update check failed (updater-aborted): "},
        {"hostile feed", {200, QByteArray(3 * 1024 * 1024, '<'), "application/rss+xml", {}, false, -1},
         "Manual update check failed (updater-aborted): the feed is larger than 2097152 bytes"},
        {"truncated feed", {200, feedAnnouncing("9.0", "900").left(250), "application/rss+xml", {}, false, -1},
         "Manual update check failed (updater-aborted): the feed is not well-formed"},
    };
    UpdateManager& made = open();
    for (const QuietCase& c : cases) {
        testing::LogCapture caseLog;
        site.answer = c.answer;
        made.updaterDidAbort(QStringLiteral("boom"));
        ASSERT_TRUE(waitForFallback()) << c.what;
        EXPECT_TRUE(alerts.shown.isEmpty()) << c.what;
        const QStringList lines = caseLog.messages();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), "Parlance updater update error: boom");
        if (c.log.isEmpty()) {
            EXPECT_EQ(lines.size(), 1) << c.what;
        } else {
            ASSERT_EQ(lines.size(), 2) << c.what;
            EXPECT_TRUE(lines.last().startsWith(c.log)) << c.what << ": " << lines.last().toStdString();
        }
    }
}

TEST_F(UpdateManagerTest, NoSecondFallbackWhileOneRuns)
{
    site.answer.body = feedAnnouncing("1.5", "50");
    UpdateManager& made = open();
    updater->abort(QStringLiteral("first"));
    updater->abort(QStringLiteral("second"));
    ASSERT_TRUE(waitForAlerts(1));
    ASSERT_TRUE(waitForFallback());
    EXPECT_EQ(site.server.requests().size(), 1);
    EXPECT_TRUE(log.contains("Parlance updater update error: second"));

    // Once it has ended, the next error checks again.
    made.updaterDidAbort(QStringLiteral("third"));
    ASSERT_TRUE(waitForAlerts(2));
    ASSERT_TRUE(waitForFallback());
    EXPECT_EQ(site.server.requests().size(), 2);
}

TEST_F(UpdateManagerTest, ItsOwnUpdaterChecksAtStartAndFallsBackOnAnUnreadableFeed)
{
    site.answer.body = "<rss><channel><item><title>Parlance 9</title>";
    manager = std::make_unique<UpdateManager>(services(), UpdateManagerOptions{1h, 24h, 2s, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.server.requests().size() == 2; }, generousWaitMilliseconds));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->canCheckForUpdates(); }, generousWaitMilliseconds));
    ASSERT_TRUE(waitForFallback());
    EXPECT_TRUE(alerts.shown.isEmpty());
    const QStringList lines = log.messages();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("Parlance updater update error: the feed is not well-formed"));
    EXPECT_TRUE(lines[1].startsWith("Manual update check failed (updater-aborted): the feed is not well-formed"));

    // The menu's check reaches the feed too and tells the user.
    site.answer.body = feedAnnouncing("1.4.2", "42");
    manager->checkForUpdates();
    ASSERT_TRUE(waitForAlerts(1));
    EXPECT_EQ(alerts.shown.first().title, "You’re up to date");
}

} // namespace
} // namespace parlance
