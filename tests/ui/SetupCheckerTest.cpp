#include "SetupFixture.h"

#include "LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

using Status = SetupChecker::SetupStatus;

enum class ModelState { Nothing, Cached, Downloading, LoadingFromCache, Ready };

struct DecisionCase {
    const char* name;
    ModelState model;
    Status status;
    QStringList lines;
};

void PrintTo(const DecisionCase& decisionCase, std::ostream* os)
{
    *os << decisionCase.name;
}

class DependencyDecisionTest : public ::testing::TestWithParam<DecisionCase>, protected SetupFixture {
protected:
    void prepare(ModelState state)
    {
        switch (state) {
        case ModelState::Nothing:
            make();
            break;
        case ModelState::Cached:
            cacheModel();
            make();
            break;
        case ModelState::Downloading:
            make();
            startHeldLoad();
            break;
        case ModelState::LoadingFromCache:
            cacheModel();
            make();
            startHeldLoad();
            break;
        case ModelState::Ready:
            // A model that loaded is on disk.
            cacheModel();
            make();
            loadModel();
            break;
        }
    }

    // The lines of the evaluation, without the recogniser's own about its cache folders.
    static QStringList decisionLines(const QStringList& messages)
    {
        QStringList lines;
        for (const QString& message : messages)
            if (message.startsWith(QLatin1String("checkDependencies")) || message.startsWith(QLatin1String("Model status"))
                || message.startsWith(QLatin1String("SetupStatus")) || message.startsWith(QLatin1String("Model not cached")))
                lines.append(message);
        return lines;
    }
};

TEST_P(DependencyDecisionTest, FirstMatchingRowSetsTheStatusAndIsLogged)
{
    prepare(GetParam().model);
    ASSERT_FALSE(HasFatalFailure());
    SetupChecker& checker = makeChecker();
    LogCapture log;
    QStringList linesWhenTheStatusChanged;
    QObject::connect(&checker, &SetupChecker::setupStatusChanged, [&] { linesWhenTheStatusChanged = log.messages(); });

    checker.checkDependencies();
    EXPECT_EQ(checker.setupStatus(), Status::checking) << "the evaluation waits for the event loop";
    EXPECT_EQ(decisionLines(log.messages()), QStringList{QStringLiteral("checkDependencies called")});

    ASSERT_TRUE(eventually([&] { return checker.setupStatus() != Status::checking; }));
    EXPECT_EQ(checker.setupStatus(), GetParam().status);
    EXPECT_EQ(decisionLines(log.messages()), QStringList{QStringLiteral("checkDependencies called")} + GetParam().lines);
    EXPECT_FALSE(linesWhenTheStatusChanged.contains(GetParam().lines.last())) << "the status comes before its line";
    if (GetParam().lines.size() > 2)
        EXPECT_TRUE(linesWhenTheStatusChanged.contains(GetParam().lines[1])) << "the consent line comes before the status";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DependencyDecisionTest,
    ::testing::Values(
        DecisionCase{"ready", ModelState::Ready, Status::ready,
                     {QStringLiteral("Model status: ready=true, loading=false, cached=true"),
                      QStringLiteral("SetupStatus -> ready")}},
        DecisionCase{"cachedNotLoaded", ModelState::Cached, Status::ready,
                     {QStringLiteral("Model status: ready=false, loading=false, cached=true"),
                      QStringLiteral("SetupStatus -> ready (cached, will load in background)")}},
        DecisionCase{"cachedBeatsLoading", ModelState::LoadingFromCache, Status::ready,
                     {QStringLiteral("Model status: ready=false, loading=true, cached=true"),
                      QStringLiteral("SetupStatus -> ready (cached, will load in background)")}},
        DecisionCase{"downloading", ModelState::Downloading, Status::downloadingModel,
                     {QStringLiteral("Model status: ready=false, loading=true, cached=false"),
                      QStringLiteral("SetupStatus -> downloadingModel (already loading)")}},
        DecisionCase{"nothing", ModelState::Nothing, Status::downloadingModel,
                     {QStringLiteral("Model status: ready=false, loading=false, cached=false"),
                      QStringLiteral("Model not cached, showing setup window for user consent"),
                      QStringLiteral("SetupStatus -> downloadingModel (waiting for consent)")}}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

class SetupCheckerTest : public ::testing::Test, protected SetupFixture {};

TEST_F(SetupCheckerTest, PermissionFollowsTheDesktopAskedOffTheGuiThread)
{
    accessibility.trusted = true;
    SetupChecker& checker = makeChecker();
    EXPECT_FALSE(checker.hasAccessibilityPermission()) << "the first answer comes later";
    ASSERT_TRUE(eventually([&] { return checker.hasAccessibilityPermission(); }));

    accessibility.trusted = false;
    checker.checkAccessibility();
    ASSERT_TRUE(eventually([&] { return !checker.hasAccessibilityPermission(); }));
    EXPECT_FALSE(accessibility.askedOnGuiThread());
}

TEST_F(SetupCheckerTest, RequestAsksTheDesktopAndLooksAgainLater)
{
    SetupChecker& checker = makeChecker();
    ASSERT_TRUE(eventually([&] { return accessibility.checks == 1; }));
    QSignalSpy changed(&checker, &SetupChecker::hasAccessibilityPermissionChanged);

    checker.requestAccessibility();
    ASSERT_TRUE(eventually([&] { return checker.hasAccessibilityPermission(); }));
    EXPECT_EQ(accessibility.requests, 1);
    EXPECT_EQ(accessibility.checks, 2) << "the permission is known from the check after the request";
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(accessibility.askedOnGuiThread());
}

TEST_F(SetupCheckerTest, ChecksAskedForWhileOneRunsBecomeOneMore)
{
    accessibility.holdChecks = true;
    SetupChecker& checker = makeChecker();
    for (int poll = 0; poll < 5; ++poll)
        checker.checkAccessibility();
    accessibility.trusted = true;
    accessibility.holdChecks = false;

    ASSERT_TRUE(eventually([&] { return checker.hasAccessibilityPermission() && accessibility.checks == 2; }));
    QTest::qWait(200);
    EXPECT_EQ(accessibility.checks, 2) << "the first check, and one for the five asked for while it ran";
}

TEST_F(SetupCheckerTest, RestrictedBuildCountsAsGrantedAndNeverAsks)
{
    restricted = true;
    SetupChecker& checker = makeChecker();
    EXPECT_TRUE(checker.hasAccessibilityPermission()) << "known at construction";

    checker.requestAccessibility();
    checker.openAccessibilitySettings();
    checker.checkAccessibility();
    QTest::qWait(200);
    EXPECT_EQ(accessibility.requests, 0);
    EXPECT_EQ(accessibility.checks, 0);
    EXPECT_TRUE(desktop.openedUrls.isEmpty());
    EXPECT_TRUE(checker.hasAccessibilityPermission());
}

TEST_F(SetupCheckerTest, OpeningSettingsOpensTheDesktopsPageOrAsksWhereThereIsNone)
{
    wording = &macWording();
    makeChecker().openAccessibilitySettings();
    EXPECT_EQ(desktop.openedUrls,
              QStringList{QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility")});

    wording = &linuxWording();
    SetupChecker& checker = makeChecker();
    checker.openAccessibilitySettings();
    ASSERT_TRUE(eventually([&] { return checker.hasAccessibilityPermission(); }));
    EXPECT_EQ(accessibility.requests, 1);
    EXPECT_EQ(desktop.openedUrls.size(), 1) << "Linux has no settings page to open";
}

TEST_F(SetupCheckerTest, StatusSetByHandStaysUntilTheNextEvaluation)
{
    SetupChecker& checker = makeChecker();
    QSignalSpy changed(&checker, &SetupChecker::setupStatusChanged);
    checker.setSetupStatus(Status::ready);
    checker.setSetupStatus(Status::ready);
    EXPECT_EQ(changed.count(), 1);

    checker.checkDependencies();
    ASSERT_TRUE(eventually([&] { return checker.setupStatus() == Status::downloadingModel; }));
}

} // namespace
} // namespace parlance::testing
