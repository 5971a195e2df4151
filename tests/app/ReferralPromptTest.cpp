#include "app/ReferralPrompt.h"

#include "core/AppSettings.h"
#include "core/SettingsStore.h"
#include "platform/Wording.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeClock.h"
#include "records/UsageStatsManager.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parlance {
namespace {

class ReferralPromptTest : public ::testing::Test {
protected:
    ReferralPromptTest() { settings.setString(SettingsKey::webSiteAddress, QStringLiteral("https://parlance.example")); }

    // `count` successful insertions, the offers they cause answered with `answer`.
    void succeed(int count, int answer = 1)
    {
        for (int i = 0; i < count; ++i) {
            alerts.answers.append(answer);
            prompt.considerReferralPrompt(QStringLiteral("Kate"));
            QCoreApplication::processEvents();
        }
    }

    qsizetype offers() const { return alerts.shown.size(); }

    QStringList eventNames() const
    {
        QStringList names;
        for (const FunnelEvent& event : stats.bufferedEvents())
            names.append(event.name);
        return names;
    }

    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("parlance.conf"))};
    FakeClock clock;
    FakeAlerts alerts;
    FakeClipboard clipboard;
    QNetworkAccessManager network;
    UsageStatsManager stats{settings, clock, network, QStringLiteral("direct")};
    bool restricted = false;
    ReferralPrompt prompt{settings, clock, alerts, clipboard, stats, linuxWording(), [this] { return restricted; }};
};

TEST_F(ReferralPromptTest, TheTwelfthSuccessShowsTheOfferAtOnce)
{
    succeed(11);
    EXPECT_EQ(offers(), 0);
    succeed(1);
    ASSERT_EQ(offers(), 1);
    EXPECT_EQ(alerts.shown.first().title, QStringLiteral("Share Parlance with your team"));
    EXPECT_EQ(alerts.shown.first().text, PlatformTexts::referralPrompt(linuxWording()));
    EXPECT_EQ(alerts.shown.first().buttons, (QStringList{QStringLiteral("Copy Share Link"), QStringLiteral("Not Now")}));
    EXPECT_EQ(AppSettings(settings).referralPromptShownCount(), 1);
    EXPECT_EQ(eventNames(), QStringList{QStringLiteral("referral_prompt_view")});
}

TEST_F(ReferralPromptTest, OffersComeAtLeastSevenDaysApartAndAtMostThreeTimes)
{
    succeed(12);
    succeed(1); // the 13th, the same day
    EXPECT_EQ(offers(), 1);

    clock.advanceSeconds(604800 - 1);
    succeed(1);
    EXPECT_EQ(offers(), 1);
    clock.advanceSeconds(1);
    succeed(1);
    EXPECT_EQ(offers(), 2);

    clock.advanceSeconds(604800);
    succeed(1);
    clock.advanceSeconds(604800);
    succeed(1);
    EXPECT_EQ(offers(), 3);
    clock.advanceSeconds(604800);
    succeed(1);
    EXPECT_EQ(offers(), 3);
    EXPECT_EQ(AppSettings(settings).referralSuccessInsertCount(), 18);
}

TEST_F(ReferralPromptTest, CopyShareLinkPutsTheLinkOnTheClipboardWithTheKeptCode)
{
    clipboard.setText(QStringLiteral("the dictated text"));
    succeed(12, 0);

    const QString code = AppSettings(settings).referralCode();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-HJ-NP-Z2-9]{8}$")).match(code).hasMatch()) << code.toStdString();
    EXPECT_EQ(clipboard.text(), QStringLiteral("https://parlance.example/?ref=") + code);
    EXPECT_EQ(eventNames(), (QStringList{QStringLiteral("referral_prompt_view"), QStringLiteral("referral_link_copied")}));
    EXPECT_EQ(prompt.referralCodeOrCreate(), code);
}

TEST_F(ReferralPromptTest, AStoredCodeIsReused)
{
    AppSettings(settings).setReferralCode(QStringLiteral("ABCD2345"));
    EXPECT_EQ(prompt.referralCodeOrCreate(), QStringLiteral("ABCD2345"));
}

TEST_F(ReferralPromptTest, RestrictedBuildsNeitherCountNorOffer)
{
    restricted = true;
    succeed(20);
    EXPECT_EQ(offers(), 0);
    EXPECT_EQ(AppSettings(settings).referralSuccessInsertCount(), 0);
}

TEST_F(ReferralPromptTest, WithoutAWebSiteThereIsNoLinkAndNothingCountsAsShown)
{
    settings.remove(SettingsKey::webSiteAddress);
    succeed(12);
    EXPECT_EQ(offers(), 0);
    EXPECT_EQ(AppSettings(settings).referralPromptShownCount(), 0);
    EXPECT_TRUE(AppSettings(settings).referralCode().isEmpty());
    EXPECT_EQ(prompt.referralLink(QStringLiteral("ABCD2345")), QString());
}

} // namespace
} // namespace parlance
