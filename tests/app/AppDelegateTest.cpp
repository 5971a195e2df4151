#include "app/AppDelegate.h"

#include "InsertionFixture.h"
#include "RecognizerFixture.h"
#include "core/AppSettings.h"
#include "platform/fake/FakeSpeechEngine.h"
#include "ui/RecordingViewModel.h"
#include "records/HistoryManager.h"
#include "records/UsageStatsManager.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance {
namespace {

// Stands in for a dictation's view model and panel; records what the controller asked.
class FakeDictationPanel final : public DictationPanel {
public:
    explicit FakeDictationPanel(QStringList& calls) : calls_(calls) {}

    void showAt(QPointF origin) override
    {
        calls_.append(QStringLiteral("showAt"));
        shownAt = origin;
        visible = true;
    }
    void hide() override
    {
        calls_.append(QStringLiteral("hide"));
        visible = false;
    }
    bool isVisible() const override { return visible; }
    void startRecording() override { calls_.append(QStringLiteral("startRecording")); }
    void stopRecording() override { calls_.append(QStringLiteral("stopRecording")); }
    void retryLastRecording() override { calls_.append(QStringLiteral("retryLastRecording")); }
    void reset() override { calls_.append(QStringLiteral("reset")); }
    void setCompletionHandler(CompletionHandler handler) override { completion = std::move(handler); }

    CompletionHandler completion;
    std::optional<QPointF> shownAt;
    bool visible = false;

private:
    QStringList& calls_;
};

// A dictation's real view model over the shared recogniser, without its window.
class ViewModelPanel final : public DictationPanel {
public:
    ViewModelPanel(SpeechRecognizer& recognizer, UsageStatsManager& stats) : viewModel(recognizer, stats) {}

    void showAt(QPointF) override { visible = true; }
    void hide() override { visible = false; }
    bool isVisible() const override { return visible; }
    void startRecording() override { viewModel.startRecording(); }
    void stopRecording() override { viewModel.stopRecording(); }
    void retryLastRecording() override { viewModel.retryLastRecording(); }
    void reset() override { viewModel.reset(); }
    void setCompletionHandler(CompletionHandler handler) override
    {
        viewModel.setCompletionHandler([handler = std::move(handler)](const QString& text) {
            handler(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        });
    }

    RecordingViewModel viewModel;
    bool visible = false;
};

class AppDelegateTest : public testing::InsertionFixture, protected testing::RecognizerFixture {
protected:
    AppDelegateTest()
    {
        accessibility.trusted = true;
        RecognizerFixture::settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
        RecognizerFixture::settings.setBool(SettingsKey::autoPasteUserApproved, true);
    }

    FakeDictationPanel* panel() const { return panels.isEmpty() ? nullptr : panels.last(); }

    // Starts a dictation and runs the queued start; a panel shows once the cursor position is
    // back from the insertion thread.
    void start()
    {
        controller.startDictation();
        QCoreApplication::processEvents();
        QTest::qWaitFor([&] { return !controller.hasPanel() || controller.isPanelVisible(); }, 10'000);
    }

    // Waits until the insertion thread has handed back everything posted so far.
    void drainInsertionThread()
    {
        QObject receiver;
        bool drained = false;
        worker.post<int>([] { return 0; }, &receiver, [&](int) { drained = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, 10'000));
    }

    // Ends the current dictation with `text` as the view model would and, when the controller
    // scheduled an insertion, waits for its outcome.
    void finish(const std::optional<QString>& text)
    {
        ASSERT_TRUE(panel());
        const qsizetype scheduledBefore = insertionsScheduled();
        const qsizetype outcomesBefore = insertionOutcomes();
        panel()->completion(text);
        if (insertionsScheduled() > scheduledBefore)
            ASSERT_TRUE(QTest::qWaitFor([&] { return insertionOutcomes() > outcomesBefore; }, 10'000))
                << "the scheduled insertion never ended";
        QCoreApplication::processEvents();
    }

    // The insertions the controller has scheduled so far, as its log tells.
    qsizetype insertionsScheduled() const
    {
        const QStringList messages = log.messages();
        return messages.filter(QStringLiteral("Will activate: ")).size() +
               messages.filter(QStringLiteral("No previous app saved! Pasting to current focus")).size();
    }

    // The insertion outcomes counted so far.
    qsizetype insertionOutcomes() const
    {
        return eventNames().count(QStringLiteral("insert_success")) +
               eventNames().count(QStringLiteral("insert_fallback_clipboard"));
    }

    QStringList eventNames() const
    {
        QStringList names;
        for (const FunnelEvent& event : stats.bufferedEvents())
            names.append(event.name);
        return names;
    }

    std::optional<FunnelEvent> lastEvent(const QString& name) const
    {
        std::optional<FunnelEvent> found;
        for (const FunnelEvent& event : stats.bufferedEvents())
            if (event.name == name)
                found = event;
        return found;
    }

    FakeClock clock;
    QNetworkAccessManager network;
    HistoryManager history{RecognizerFixture::settings, clock};
    UsageStatsManager stats{RecognizerFixture::settings, clock, network, QStringLiteral("direct")};
    QStringList panelCalls;
    QList<FakeDictationPanel*> panels;
    QStringList referralSuccesses;
    int recordingStartsTold = 0;
    // Dictations run through real view models over `speech` instead of recording fakes.
    bool viewModelPanels = false;
    SpeechRecognizer& speech = make();
    AppDelegate controller{AppDelegateServices{
        desktop, accessibility, alertsShown, clipboard, RecognizerFixture::settings, speech, history, stats,
        tracker, inserter, alerts, locator, linuxWording(), [this] { return restrictedBuild; },
        [this]() -> std::unique_ptr<DictationPanel> {
            if (viewModelPanels)
                return std::make_unique<ViewModelPanel>(speech, stats);
            auto created = std::make_unique<FakeDictationPanel>(panelCalls);
            panels.append(created.get());
            return created;
        },
        [this](const QString& appName) { referralSuccesses.append(appName); },
        [this] { ++recordingStartsTold; }}};
};

TEST_F(AppDelegateTest, ADictationCapturesTheTargetShowsThePanelAndRecords)
{
    start();

    EXPECT_EQ(panelCalls, (QStringList{QStringLiteral("startRecording"), QStringLiteral("showAt")}))
        << "recording starts at the trigger, before the panel is placed";
    EXPECT_EQ(recordingStartsTold, 1) << "the engines are told as the recording starts";
    EXPECT_TRUE(controller.isPanelVisible());
    EXPECT_EQ(tracker.previousApp(), editor);
    EXPECT_TRUE(log.contains(QStringLiteral("Captured previous app early: Kate (pid 101)")));
    EXPECT_TRUE(log.contains(QStringLiteral("Previous app (from early capture): Kate")));
    QCoreApplication::processEvents();
    EXPECT_EQ(eventNames(), QStringList{QStringLiteral("record_start")});
}

TEST_F(AppDelegateTest, TheFinalTextIsStoredCopiedAndInsertedIntoTheTarget)
{
    const auto field = focusField(editor, QString(), TextRange{0, 0});
    start();
    desktop.frontmost = browser; // the user moved on while the panel showed

    finish(QStringLiteral("Hello there."));

    EXPECT_FALSE(controller.isPanelVisible());
    ASSERT_EQ(history.items().size(), 1);
    EXPECT_EQ(history.items().first().text, QStringLiteral("Hello there."));
    EXPECT_EQ(clipboard.text(), QStringLiteral("Hello there."));
    EXPECT_EQ(field->text(), QStringLiteral("Hello there."));
    EXPECT_EQ(desktop.activations.value(0), editor);
    const auto success = lastEvent(QStringLiteral("record_success"));
    ASSERT_TRUE(success);
    EXPECT_EQ(success->properties.value(QStringLiteral("chars")), QStringLiteral("12"));
    const auto inserted = lastEvent(QStringLiteral("insert_success"));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->properties.value(QStringLiteral("mode")), QStringLiteral("ax"));
    EXPECT_EQ(inserted->properties.value(QStringLiteral("app")), QStringLiteral("Kate"));
    EXPECT_EQ(referralSuccesses, QStringList{QStringLiteral("Kate")});
}

TEST_F(AppDelegateTest, TheHistoryEntryKeepsTheLanguageTheTextWasSpokenIn)
{
    RecognizerFixture::settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
    speech.loadModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return speech.modelReady(); }, 10'000));
    engine.instance->transcription = SpeechTranscription{{QStringLiteral("Guten Morgen.")}, {}, QStringLiteral("de")};
    speech.transcribe(recording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !speech.isTranscribing(); }, 10'000));
    start();

    finish(speech.transcribedText());

    ASSERT_EQ(history.items().size(), 1);
    EXPECT_EQ(history.items().first().text, QStringLiteral("Guten Morgen."));
    EXPECT_EQ(history.items().first().language, QStringLiteral("de"));
}

TEST_F(AppDelegateTest, EscapeWhileRecordingStoresNothing)
{
    clipboard.setText(QStringLiteral("before"));
    start();

    controller.cancelDictation();
    QCoreApplication::processEvents();

    EXPECT_EQ(panelCalls, (QStringList{QStringLiteral("startRecording"), QStringLiteral("showAt"),
                                       QStringLiteral("reset"), QStringLiteral("hide")}));
    EXPECT_FALSE(controller.isPanelVisible());
    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_FALSE(eventNames().contains(QStringLiteral("record_success")));
    EXPECT_EQ(clipboard.text(), QStringLiteral("before"));
}

TEST_F(AppDelegateTest, AnEmptyResultOnlyClosesThePanelWhileWhitespaceCounts)
{
    start();
    finish(QString());
    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_FALSE(controller.isPanelVisible());

    start();
    finish(QStringLiteral("  "));
    EXPECT_EQ(history.items().size(), 1);
    EXPECT_EQ(clipboard.text(), QStringLiteral("  "));
}

TEST_F(AppDelegateTest, WithAutoPasteOffTheTextIsOnlyCopied)
{
    AppSettings(RecognizerFixture::settings).setAutoPaste(false);
    start();

    finish(QStringLiteral("Copied only."));

    EXPECT_EQ(history.items().size(), 1);
    EXPECT_EQ(clipboard.text(), QStringLiteral("Copied only."));
    EXPECT_TRUE(desktop.activations.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Auto-paste is DISABLED in settings")));
}

TEST_F(AppDelegateTest, WithoutApprovalTheConsentAlertShowsOncePerRun)
{
    RecognizerFixture::settings.setBool(SettingsKey::autoPasteUserApproved, false);
    alertsShown.answers = {1, 1};
    for (int dictation = 0; dictation < 2; ++dictation) {
        start();
        finish(QStringLiteral("Not yet approved."));
    }
    runQueuedWork();

    EXPECT_EQ(alertsShown.shown.size(), 1);
    EXPECT_EQ(alertsShown.shown.value(0).title, QStringLiteral("Enable Auto‑Paste"));
    EXPECT_TRUE(desktop.activations.isEmpty());
    EXPECT_EQ(history.items().size(), 1); // the same text twice is one entry
}

TEST_F(AppDelegateTest, WithoutATargetTheTextGoesToTheFocusAndCountsTheFrontApplication)
{
    desktop.frontmost.reset();
    start();
    EXPECT_FALSE(tracker.previousApp());
    desktop.frontmost = browser;
    focusField(browser, QString(), TextRange{0, 0});

    panel()->completion(QStringLiteral("To the focus."));
    QTest::qWait(AppDelegate::insertionDelayWithTargetMs + 20);
    EXPECT_TRUE(lastEvent(QStringLiteral("insert_success")) == std::nullopt) << "not before 0.3 s";
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastEvent(QStringLiteral("insert_success")).has_value(); }, 10'000));

    EXPECT_TRUE(log.contains(QStringLiteral("No previous app saved! Pasting to current focus")));
    const auto inserted = lastEvent(QStringLiteral("insert_success"));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->properties.value(QStringLiteral("app")), QStringLiteral("Firefox"));
    EXPECT_TRUE(desktop.activations.isEmpty());
}

TEST_F(AppDelegateTest, AFailedInsertionIsRecordedWithItsReasonAndNotCounted)
{
    controller.recordInsertionOutcome(InsertionOutcome::clipboard(QStringLiteral("keyboard_fallback_failed")),
                                      std::nullopt);
    QCoreApplication::processEvents();

    const auto fallback = lastEvent(QStringLiteral("insert_fallback_clipboard"));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->properties.value(QStringLiteral("reason")), QStringLiteral("keyboard_fallback_failed"));
    EXPECT_EQ(fallback->properties.value(QStringLiteral("app")), QStringLiteral("unknown"));
    EXPECT_TRUE(referralSuccesses.isEmpty());
}

TEST_F(AppDelegateTest, OpenSettingsAtRecordTimeStartsNothingAndIsNotAskedAgain)
{
    accessibility.trusted = false;
    alertsShown.answers = {0};

    start();
    EXPECT_EQ(alertsShown.shown.size(), 1);
    EXPECT_EQ(alertsShown.shown.value(0).buttons,
              (QStringList{QStringLiteral("Open Settings"), QStringLiteral("Record Anyway")}));
    EXPECT_EQ(alertsShown.shown.value(0).text, PlatformTexts::accessibilityNeededToRecord(linuxWording()));
    EXPECT_FALSE(controller.hasPanel());
    EXPECT_EQ(panelCalls.mid(0, 2), (QStringList{QStringLiteral("startRecording"), QStringLiteral("reset")}))
        << "the recording begun at the trigger is thrown away";
    EXPECT_TRUE(log.contains(QStringLiteral("Accessibility missing at record time — prompting user")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(eventNames().contains(QStringLiteral("record_start")));

    start();
    EXPECT_EQ(alertsShown.shown.size(), 1);
    EXPECT_TRUE(controller.isPanelVisible());
}

struct AlertAnswerCase {
    const char* name;
    int answer;
    bool records;
    bool turnsAccessibilityOn;
};

void PrintTo(const AlertAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccessibilityAlertAnswerTest : public AppDelegateTest, public ::testing::WithParamInterface<AlertAnswerCase> {};

TEST_P(AccessibilityAlertAnswerTest, OnlyRecordAnywayRecordsAndTriggersMeanwhileStartNothing)
{
    accessibility.trusted = false;
    alertsShown.answers = {GetParam().answer};
    // The user double-taps again and presses the menu item while the question is open.
    alertsShown.whileShown = [&](const Alert&) {
        controller.startDictation();
        controller.toggleRecording();
        controller.stopDictation();
        QCoreApplication::processEvents();
    };
    start();

    EXPECT_EQ(alertsShown.shown.size(), 1) << "a trigger meanwhile asks nothing again";
    EXPECT_EQ(panels.size(), 1) << "a trigger meanwhile starts no second recording";
    EXPECT_EQ(panelCalls.count(QStringLiteral("startRecording")), 1);
    EXPECT_EQ(panelCalls.count(QStringLiteral("stopRecording")), 0);
    EXPECT_EQ(controller.hasPanel(), GetParam().records);
    EXPECT_EQ(log.contains(QStringLiteral("Start ignored: another start is waiting for an answer")), true);
    finishWorkerJobs();
    EXPECT_EQ(accessibility.trustRequests, GetParam().turnsAccessibilityOn ? 1 : 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(eventNames().contains(QStringLiteral("record_start")), GetParam().records);
}

const AlertAnswerCase alertAnswerCases[] = {
    {"OpenSettings", 0, false, true},
    {"RecordAnyway", 1, true, false},
    {"ClosedWithoutAnswer", -1, false, false},
};
INSTANTIATE_TEST_SUITE_P(Answers, AccessibilityAlertAnswerTest, ::testing::ValuesIn(alertAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDelegateTest, WithoutModelOrConsentEveryTriggerAsksAndNoneRecords)
{
    RecognizerFixture::settings.remove(SpeechSettingsKey::hasConsentedToModelDownload);
    alertsShown.answers = {1, 1};

    start();
    start();

    ASSERT_EQ(alertsShown.shown.size(), 2);
    EXPECT_EQ(alertsShown.shown.value(0).title, QStringLiteral("Download Speech Recognition Model"));
    EXPECT_TRUE(alertsShown.shown.value(0).text.contains(QStringLiteral("(800 MB)")));
    EXPECT_TRUE(panels.isEmpty());
    EXPECT_EQ(log.contains(QStringLiteral("User declined model download")), true);
    EXPECT_TRUE(engine.requestedModels.isEmpty());
}

TEST_F(AppDelegateTest, DownloadNowLoadsTheModelButStartsNoDictation)
{
    RecognizerFixture::settings.remove(SpeechSettingsKey::hasConsentedToModelDownload);
    alertsShown.answers = {0};

    start();

    EXPECT_TRUE(RecognizerFixture::settings.boolValue(SpeechSettingsKey::hasConsentedToModelDownload, false));
    EXPECT_TRUE(panels.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return recognizer->modelReady(); }, 10'000));
    EXPECT_FALSE(recognizer->needsDownloadConsent());
}

TEST_F(AppDelegateTest, WhileThePanelShowsEveryTriggerStops)
{
    start();
    controller.toggleRecording();
    controller.toggleRecording();
    controller.stopDictation();

    EXPECT_EQ(panels.size(), 1);
    EXPECT_EQ(panelCalls.count(QStringLiteral("stopRecording")), 3);

    controller.startDictation();
    QCoreApplication::processEvents();
    EXPECT_EQ(panels.size(), 1) << "a start while a dictation runs starts none";
}

TEST_F(AppDelegateTest, RecordingStartsAtTheTriggerWhileTheCursorLookupIsBusy)
{
    QSemaphore release;
    worker.post([&] { release.acquire(); }); // the insertion thread is still busy with something else
    controller.startDictation();
    QCoreApplication::processEvents();
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panelCalls, QStringList{QStringLiteral("startRecording")});
    EXPECT_FALSE(controller.isPanelVisible());

    // Without the cursor's position the panel shows at the default place a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isPanelVisible(); }, 10'000));
    EXPECT_EQ(panel()->shownAt, locator.panelOrigin(std::nullopt));

    // A stop now ends the recording that has been running since the trigger.
    controller.stopDictation();
    EXPECT_EQ(panelCalls.count(QStringLiteral("stopRecording")), 1);
    release.release();
    drainInsertionThread();
    EXPECT_EQ(panels.size(), 1);
}

TEST_F(AppDelegateTest, PanelVisibilityIsAnnouncedForTheEscapeKey)
{
    QList<bool> announced;
    QObject::connect(&controller, &AppDelegate::panelVisibilityChanged, [&](bool visible) { announced.append(visible); });
    start();
    controller.cancelDictation();
    QCoreApplication::processEvents();

    EXPECT_EQ(announced, (QList<bool>{true, false}));
}

// Whole dictations through real view models and the recogniser, with an engine that keeps each
// transcription running until the test finishes it.
class DictationFlowTest : public AppDelegateTest {
protected:
    DictationFlowTest()
    {
        viewModelPanels = true;
        engine.instance->holdTranscriptions = true;
        speech.loadModel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return speech.modelReady(); }, 10'000));
    }

    QList<FakeSpeechEngineInstance::HeldTranscription>& held() { return engine.instance->held; }

    // Starts a dictation and waits until its panel shows and records.
    void begin()
    {
        controller.startDictation();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isPanelVisible(); }, 10'000));
    }

    // Stops the running dictation; its transcription is the engine's last held one.
    void stop()
    {
        const qsizetype heldBefore = held().size();
        controller.stopDictation();
        ASSERT_EQ(held().size(), heldBefore + 1);
    }

    QStringList historyTexts() const
    {
        QStringList texts;
        for (const HistoryItem& item : history.items())
            texts.append(item.text);
        texts.sort();
        return texts;
    }

    static SpeechTranscription said(const QString& text) { return {{text}, {}}; }
};

enum class CancelStage { recording, transcribing, polishing, inserting };

struct CancelCase {
    const char* name;
    CancelStage stage;
    QStringList expectedHistory;
};

void PrintTo(const CancelCase& cancelCase, std::ostream* os)
{
    *os << cancelCase.name;
}

class CancelThenDictateTest : public DictationFlowTest, public ::testing::WithParamInterface<CancelCase> {};

// Escape at any stage of a dictation, then a new one: the new one lands with its own words,
// and the first one's land only when they had already been handed on.
TEST_P(CancelThenDictateTest, TheNextDictationLandsWithItsOwnWords)
{
    const auto field = focusField(editor, QString(), TextRange{0, 0});
    const CancelStage stage = GetParam().stage;
    begin();
    switch (stage) {
    case CancelStage::recording:
        break;
    case CancelStage::transcribing:
        stop();
        break;
    case CancelStage::polishing:
        polisher->setEnabled(true);
        localModel->holdGenerations = true;
        localModel->answer = BackendResult::success(QStringLiteral("Alpha polished."));
        stop();
        held().at(0).finish(said(QStringLiteral("alpha went to the meeting today")));
        ASSERT_TRUE(localModel->generationStarted.tryAcquire(1, 10'000));
        break;
    case CancelStage::inserting:
        stop();
        held().at(0).finish(said(QStringLiteral("alpha")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return history.items().size() == 1; }, 10'000));
        break;
    }

    controller.cancelDictation();
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.isPanelVisible());
    if (stage == CancelStage::transcribing)
        EXPECT_TRUE(held().at(0).isCancelled()) << "the engine run is told to stop";
    if (stage == CancelStage::polishing)
        EXPECT_EQ(localModel->cancelCalls, 1) << "the local model's generation is stopped";
    polisher->setEnabled(false);

    begin();
    stop();
    if (stage == CancelStage::transcribing)
        held().at(0).finish(said(QStringLiteral("alpha")));
    held().last().finish(said(QStringLiteral("bravo")));

    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text().contains(QStringLiteral("Bravo")); }, 10'000))
        << field->text().toStdString();
    QTest::qWait(AppDelegate::insertionDelayWithoutTargetMs + 100); // nothing else arrives
    EXPECT_EQ(historyTexts(), GetParam().expectedHistory);
    EXPECT_EQ(clipboard.text(), QStringLiteral("Bravo"));
    EXPECT_EQ(field->text().contains(QStringLiteral("Alpha")), stage == CancelStage::inserting)
        << field->text().toStdString();
    EXPECT_FALSE(controller.isPanelVisible());
    EXPECT_TRUE(alertsShown.shown.isEmpty()) << "a cancel is no failure";
}

INSTANTIATE_TEST_SUITE_P(
    Stages, CancelThenDictateTest,
    ::testing::Values(CancelCase{"recording", CancelStage::recording, {QStringLiteral("Bravo")}},
                      CancelCase{"transcribing", CancelStage::transcribing, {QStringLiteral("Bravo")}},
                      CancelCase{"polishing", CancelStage::polishing, {QStringLiteral("Bravo")}},
                      CancelCase{"inserting", CancelStage::inserting,
                                 {QStringLiteral("Alpha"), QStringLiteral("Bravo")}}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

struct RetryCase {
    const char* name;
    // The button pressed on the failure notice.
    int noticeAnswer;
    // Whether the retry is then chosen from the tray menu.
    bool retryFromMenu;
};

void PrintTo(const RetryCase& retryCase, std::ostream* os)
{
    *os << retryCase.name;
}

class FailedDictationTest : public DictationFlowTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(FailedDictationTest, NothingIsInsertedAndTheRetryInsertsTheWords)
{
    const auto field = focusField(editor, QString(), TextRange{0, 0});
    clipboard.setText(QStringLiteral("before"));
    systemRecognizer.script = {{RecognitionEvent::Kind::Error, QStringLiteral("no speech")}};
    alertsShown.answers = {GetParam().noticeAnswer};
    begin();
    stop();
    const QString path = held().at(0).audioPath;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 10'000));
    held().at(0).finish({{}, QStringLiteral("decoder failed")});

    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertsShown.shown.isEmpty(); }, 10'000));
    const Alert notice = alertsShown.shown.at(0);
    EXPECT_EQ(notice.title, QStringLiteral("Transcription Failed"));
    EXPECT_TRUE(notice.text.contains(QStringLiteral("decoder failed"))) << notice.text.toStdString();
    EXPECT_TRUE(notice.text.contains(QStringLiteral("\"Retry Last Dictation\""))) << notice.text.toStdString();
    EXPECT_EQ(notice.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Retry Last Dictation")}));
    EXPECT_TRUE(field->text().isEmpty()) << "no message is inserted as if dictated";
    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_EQ(clipboard.text(), QStringLiteral("before"));
    EXPECT_TRUE(QFileInfo::exists(path)) << "the recording is kept";

    if (GetParam().retryFromMenu) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isPanelVisible(); }, 10'000));
        EXPECT_EQ(speech.keptRecording(), path);
        controller.retryLastDictation();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return held().size() == 2; }, 10'000));
    EXPECT_TRUE(controller.isPanelVisible()) << "the retry shows its progress";
    EXPECT_EQ(held().at(1).audioPath, path);
    controller.retryLastDictation();
    EXPECT_EQ(held().size(), 2) << "one retry at a time";
    held().at(1).finish(said(QStringLiteral("said once")));

    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("Said once"); }, 10'000))
        << field->text().toStdString();
    EXPECT_EQ(historyTexts(), QStringList{QStringLiteral("Said once")});
    EXPECT_FALSE(QFileInfo::exists(path)) << "the recording goes once its text has landed";
    EXPECT_FALSE(speech.keptRecording());
    EXPECT_EQ(alertsShown.shown.size(), 1);
    controller.retryLastDictation();
    EXPECT_EQ(held().size(), 2) << "nothing is left to retry";
}

INSTANTIATE_TEST_SUITE_P(Retries, FailedDictationTest,
                         ::testing::Values(RetryCase{"fromTheMenu", 0, true}, RetryCase{"fromTheNotice", 1, false}),
                         [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace parlance
