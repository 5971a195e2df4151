#include "SetupFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

using namespace std::chrono_literals;
using Card = SetupViewModel::PermissionCard;
using Row = SetupViewModel::ModelCard;

class SetupViewModelTest : public ::testing::Test, protected SetupFixture {};

struct LabelCase {
    const char* name;
    std::optional<QString> stored; // "whisperModel"; nothing: absent
    QString label;
    QString downloadCaption;
};

void PrintTo(const LabelCase& labelCase, std::ostream* os)
{
    *os << labelCase.name;
}

class ModelLabelTest : public ::testing::TestWithParam<LabelCase>, protected SetupFixture {};

TEST_P(ModelLabelTest, NameAndSizeOfTheChosenModel)
{
    if (GetParam().stored)
        settings.setString(SpeechSettingsKey::whisperModel, *GetParam().stored);
    SetupViewModel& viewModel = makeViewModel();
    EXPECT_EQ(viewModel.modelLabel(), GetParam().label);
    EXPECT_EQ(viewModel.downloadCaption(), GetParam().downloadCaption);
    EXPECT_EQ(viewModel.loadingTitle(), QStringLiteral("Downloading ") + GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ModelLabelTest,
    ::testing::Values(
        LabelCase{"absent", std::nullopt, QStringLiteral("Whisper Turbo (800 MB)"),
                  QStringLiteral("One-time 800 MB download for voice recognition")},
        LabelCase{"tiny", QStringLiteral("tiny"), QStringLiteral("Whisper Tiny (40 MB)"),
                  QStringLiteral("One-time 40 MB download for voice recognition")},
        LabelCase{"base", QStringLiteral("base"), QStringLiteral("Whisper Base (75 MB)"),
                  QStringLiteral("One-time 75 MB download for voice recognition")},
        LabelCase{"small", QStringLiteral("small"), QStringLiteral("Whisper Small (250 MB)"),
                  QStringLiteral("One-time 250 MB download for voice recognition")},
        LabelCase{"medium", QStringLiteral("medium"), QStringLiteral("Whisper Medium (780 MB)"),
                  QStringLiteral("One-time 780 MB download for voice recognition")},
        LabelCase{"largeV3", QStringLiteral("large-v3"), QStringLiteral("Whisper Large V3 (1.5 GB)"),
                  QStringLiteral("One-time 1.5 GB download for voice recognition")},
        LabelCase{"turbo", QStringLiteral("turbo"), QStringLiteral("Whisper Turbo (800 MB)"),
                  QStringLiteral("One-time 800 MB download for voice recognition")},
        LabelCase{"unknown", QStringLiteral("gigantic"), QStringLiteral("Whisper gigantic (800 MB)"),
                  QStringLiteral("One-time 800 MB download for voice recognition")}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

TEST(SetupProgressText, WholePercentNeverRoundedUp)
{
    const std::pair<double, QString> cases[] = {
        {0.0, QStringLiteral("0% — one-time download")},    {0.426, QStringLiteral("42% — one-time download")},
        {0.29, QStringLiteral("29% — one-time download")},  {0.999, QStringLiteral("99% — one-time download")},
        {0.9, QStringLiteral("90% — one-time download")},   {1.0, QStringLiteral("100% — one-time download")},
    };
    for (const auto& [progress, text] : cases)
        EXPECT_EQ(SetupViewModel::progressText(progress), text) << progress;
}

TEST_F(SetupViewModelTest, LabelFollowsTheModelSetting)
{
    SetupViewModel& viewModel = makeViewModel();
    QSignalSpy changed(&viewModel, &SetupViewModel::stateChanged);
    settings.setString(SpeechSettingsKey::whisperModel, QStringLiteral("small"));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(viewModel.modelLabel(), QStringLiteral("Whisper Small (250 MB)"));
}

TEST_F(SetupViewModelTest, ModelCardRowFollowsTheRecognizer)
{
    SetupViewModel& viewModel = makeViewModel();
    EXPECT_EQ(viewModel.modelCard(), Row::Download);

    engine.downloadSteps = {{500, 1000}};
    startHeldLoad();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(viewModel.modelCard(), Row::Loading);
    EXPECT_EQ(viewModel.loadingTitle(), QStringLiteral("Downloading Whisper Turbo (800 MB)"));
    EXPECT_TRUE(viewModel.showsDownloadProgress());
    // Downloaded bytes fill nine tenths of the scale; loading the file fills the rest.
    ASSERT_TRUE(eventually([&] { return viewModel.progressText() == QStringLiteral("45% — one-time download"); }));
    EXPECT_DOUBLE_EQ(viewModel.downloadProgress(), 0.45);
    EXPECT_FALSE(viewModel.canContinue());

    engine.loadError = QStringLiteral("network unreachable");
    finishLoad();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(viewModel.modelCard(), Row::Download) << "a failed load offers the download again";
    EXPECT_FALSE(viewModel.showSuccess());
}

// A failed download says what failed and why in place of the offer, and offers to try again;
// the next attempt clears the words.
TEST_F(SetupViewModelTest, AFailedDownloadSaysWhyAndOffersToTryAgain)
{
    SetupViewModel& viewModel = makeViewModel();
    EXPECT_EQ(viewModel.downloadButtonText(), QStringLiteral("Download Now"));
    const QString words = QStringLiteral("The speech model could not be downloaded: the download server cannot be reached. "
                                         "Check the internet connection, then choose \"Try Again\".");
    engine.loadError = QStringLiteral("download failed: Host not found");
    engine.loadUserMessage = words;
    startHeldLoad();
    ASSERT_FALSE(HasFatalFailure());
    QSignalSpy changed(&viewModel, &SetupViewModel::stateChanged);
    finishLoad();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(viewModel.modelCard(), Row::Download);
    EXPECT_EQ(viewModel.downloadCaption(), words);
    EXPECT_EQ(viewModel.downloadButtonText(), QStringLiteral("Try Again"));

    // Without the download's reason the words still say what failed.
    engine.loadUserMessage.clear();
    engine.holdLoads = false;
    viewModel.downloadNow();
    EXPECT_EQ(viewModel.downloadButtonText(), QStringLiteral("Download Now")) << "a new attempt clears the words";
    ASSERT_TRUE(eventually([&] { return !recognizer->isModelLoading(); }));
    EXPECT_EQ(viewModel.downloadCaption(), QStringLiteral("Whisper Turbo could not be downloaded. Choose \"Try Again\"."));
    EXPECT_EQ(viewModel.downloadButtonText(), QStringLiteral("Try Again"));
}

TEST_F(SetupViewModelTest, LoadFromDiskShowsNoDownloadProgress)
{
    cacheModel();
    SetupViewModel& viewModel = makeViewModel();
    startHeldLoad();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(viewModel.modelCard(), Row::Loading);
    EXPECT_EQ(viewModel.loadingTitle(), QStringLiteral("Loading into memory..."));
    EXPECT_FALSE(viewModel.showsDownloadProgress());
}

TEST_F(SetupViewModelTest, ModelBecomingReadyShowsSuccessAndReadiesTheChecker)
{
    SetupViewModel& viewModel = makeViewModel();
    grantPermission(true);
    startHeldLoad();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(viewModel.canContinue());

    finishLoad();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(viewModel.showSuccess());
    EXPECT_EQ(viewModel.modelCard(), Row::Ready);
    EXPECT_EQ(checker->setupStatus(), SetupChecker::SetupStatus::ready);
    EXPECT_TRUE(viewModel.canContinue());
}

TEST_F(SetupViewModelTest, PermissionCardRows)
{
    SetupViewModel& viewModel = makeViewModel();
    grantPermission(false);
    EXPECT_EQ(viewModel.permissionCard(), Card::Required);
    EXPECT_EQ(viewModel.permissionTitle(), QStringLiteral("Accessibility Permission Required"));

    accessibility.grantOnRequest = false;
    viewModel.grantPermission();
    EXPECT_TRUE(viewModel.permissionRequested());
    EXPECT_EQ(viewModel.permissionCard(), Card::Waiting);
    EXPECT_EQ(viewModel.permissionTitle(), QStringLiteral("Accessibility Permission Required"));
    ASSERT_TRUE(eventually([&] { return accessibility.requests == 1; }));

    grantPermission(true);
    EXPECT_EQ(viewModel.permissionCard(), Card::Enabled);
    EXPECT_EQ(viewModel.permissionTitle(), QStringLiteral("Accessibility: Enabled"));
}

TEST_F(SetupViewModelTest, ContinuingNeedsPermissionAndModel)
{
    SetupViewModel& viewModel = makeViewModel();
    grantPermission(false);
    loadModel();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(viewModel.canContinue()) << "a direct build needs the permission";

    grantPermission(true);
    EXPECT_TRUE(viewModel.canContinue());

    QSignalSpy dismissed(&viewModel, &SetupViewModel::dismissRequested);
    viewModel.getStarted();
    EXPECT_EQ(dismissed.count(), 1);
}

TEST_F(SetupViewModelTest, RestrictedBuildShowsClipboardModeAndContinuesOnceTheModelIsReady)
{
    restricted = true;
    SetupViewModel& viewModel = makeViewModel();
    EXPECT_EQ(viewModel.permissionCard(), Card::ClipboardMode);
    EXPECT_EQ(viewModel.permissionTitle(), QStringLiteral("Clipboard Mode"));
    EXPECT_EQ(viewModel.clipboardModeCaption(),
              QStringLiteral("This Flatpak build copies transcriptions to clipboard instead of system-wide auto-paste."));
    EXPECT_FALSE(viewModel.canContinue());

    viewModel.appeared();
    timers.fire(SetupViewModel::permissionPollInterval, 3);
    loadModel();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(viewModel.canContinue());
    EXPECT_EQ(accessibility.checks, 0);
    EXPECT_EQ(accessibility.requests, 0);
}

TEST_F(SetupViewModelTest, PollWhileOpenSeesALaterGrantAndStopsOnClose)
{
    SetupViewModel& viewModel = makeViewModel();
    grantPermission(false);
    EXPECT_TRUE(timers.runningIntervals().isEmpty());

    viewModel.appeared();
    EXPECT_EQ(timers.runningIntervals(), QList<std::chrono::milliseconds>{1000ms});
    accessibility.trusted = true;
    QSignalSpy changed(&viewModel, &SetupViewModel::stateChanged);
    timers.fire(SetupViewModel::permissionPollInterval);
    ASSERT_TRUE(eventually([&] { return viewModel.permissionCard() == Card::Enabled; }));
    EXPECT_GE(changed.count(), 1);

    viewModel.disappeared();
    EXPECT_TRUE(timers.runningIntervals().isEmpty());
}

TEST_F(SetupViewModelTest, DownloadNowStoresConsentAndStartsTheLoad)
{
    SetupViewModel& viewModel = makeViewModel();
    engine.holdLoads = true;
    recognizer->loadModel();
    ASSERT_TRUE(eventually([&] { return recognizer->needsDownloadConsent(); }));
    EXPECT_TRUE(engine.requestedModels.isEmpty());

    viewModel.downloadNow();
    EXPECT_TRUE(settings.boolValue(SpeechSettingsKey::hasConsentedToModelDownload, false));
    EXPECT_FALSE(recognizer->needsDownloadConsent());
    EXPECT_EQ(viewModel.modelCard(), Row::Loading);
    ASSERT_TRUE(eventually([&] { return engine.requestedModels.size() == 1; }));
}

// The Wayland card warns of the desktop's permission dialog only where the paste goes through
// the RemoteDesktop portal, which asks it; other routes ask nothing, and before the routes are
// known nothing is said.
TEST_F(SetupViewModelTest, PastePermissionNoteShowsForThePortalRouteOnly)
{
    SetupViewModel& viewModel = makeViewModel();
    EXPECT_TRUE(viewModel.pastePermissionNote().isEmpty()) << "said before the routes were known";
    QSignalSpy changed(&viewModel, &SetupViewModel::stateChanged);
    for (const KeyRoute route : {KeyRoute::portal, KeyRoute::virtualKeyboard, KeyRoute::none, KeyRoute::xtest}) {
        viewModel.setNativeKeyRoute(route);
        const QString note = viewModel.pastePermissionNote();
        if (route == KeyRoute::portal) {
            EXPECT_TRUE(note.contains(QStringLiteral("\u201cAllow remote interaction?\u201d"))) << note.toStdString();
            EXPECT_TRUE(note.contains(wording->pasteChord)) << note.toStdString();
            EXPECT_TRUE(note.contains(QStringLiteral("Allow it"))) << note.toStdString();
        } else {
            EXPECT_TRUE(note.isEmpty()) << routeName(route).toStdString() << ": " << note.toStdString();
        }
    }
    EXPECT_EQ(changed.count(), 4);
}

struct AppearCase {
    const char* name;
    bool consented;
    bool cached;
    bool loads;
};

void PrintTo(const AppearCase& appearCase, std::ostream* os)
{
    *os << appearCase.name;
}

class AppearingTest : public ::testing::TestWithParam<AppearCase>, protected SetupFixture {};

TEST_P(AppearingTest, LoadsWithoutAskingWhenConsentedOrOnDisk)
{
    settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, GetParam().consented);
    if (GetParam().cached)
        cacheModel();
    engine.holdLoads = true;
    SetupViewModel& viewModel = makeViewModel();

    viewModel.appeared();
    EXPECT_EQ(recognizer->isModelLoading(), GetParam().loads);
    EXPECT_EQ(viewModel.modelCard(), GetParam().loads ? Row::Loading : Row::Download);
}

INSTANTIATE_TEST_SUITE_P(Appearing, AppearingTest,
                         ::testing::Values(AppearCase{"neither", false, false, false},
                                           AppearCase{"consented", true, false, true},
                                           AppearCase{"cached", false, true, true},
                                           AppearCase{"both", true, true, true}),
                         [](const ::testing::TestParamInfo<AppearCase>& info) { return std::string(info.param.name); });

TEST_F(SetupViewModelTest, AppearingWithTheModelReadyLoadsNothingMore)
{
    make();
    loadModel();
    ASSERT_FALSE(HasFatalFailure());
    SetupViewModel& viewModel = makeViewModel();
    viewModel.appeared();
    EXPECT_EQ(engine.requestedModels.size(), 1);
    EXPECT_EQ(viewModel.modelCard(), Row::Ready);
}

struct WordingCase {
    const char* name;
    const Wording* wording;
    QString appName;
    QString shownName;
    QString waiting;
    QString openSettings;
    QString clipboardCaption;
    QString chip;
};

void PrintTo(const WordingCase& wordingCase, std::ostream* os)
{
    *os << wordingCase.name;
}

class SetupWordingTest : public ::testing::TestWithParam<WordingCase>, protected SetupFixture {};

TEST_P(SetupWordingTest, TextsNameTheAppAndTheDesktop)
{
    wording = GetParam().wording;
    SetupViewModel& viewModel = makeViewModel(GetParam().appName);
    EXPECT_EQ(viewModel.appName(), GetParam().shownName);
    EXPECT_EQ(viewModel.tagline(), QStringLiteral("Voice-to-text powered by Whisper AI"));
    EXPECT_EQ(viewModel.permissionExplanation(),
              GetParam().shownName + QStringLiteral(" needs Accessibility permission to type text into other apps."));
    EXPECT_EQ(viewModel.waitingText(), GetParam().waiting);
    EXPECT_EQ(viewModel.openSettingsText(), GetParam().openSettings);
    EXPECT_EQ(viewModel.clipboardModeCaption(), GetParam().clipboardCaption);
    EXPECT_EQ(viewModel.modifierChip(), GetParam().chip);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, SetupWordingTest,
    ::testing::Values(
        WordingCase{"linux", &linuxWording(), QStringLiteral("Parlance Beta"), QStringLiteral("Parlance Beta"),
                    QStringLiteral("Waiting — toggle Parlance Beta ON in your desktop settings"),
                    QStringLiteral("Open your desktop settings"),
                    QStringLiteral("This Flatpak build copies transcriptions to clipboard instead of system-wide auto-paste."),
                    QStringLiteral("Ctrl")},
        WordingCase{"macNamelessBuild", &macWording(), QString(), QStringLiteral("Parlance"),
                    QStringLiteral("Waiting — toggle Parlance ON in System Settings"),
                    QStringLiteral("Open System Settings"),
                    QStringLiteral("This App Store build copies transcriptions to clipboard instead of system-wide "
                                   "auto-paste."),
                    QStringLiteral("⌘ Command")}),
    [](const ::testing::TestParamInfo<WordingCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace parlance::testing
