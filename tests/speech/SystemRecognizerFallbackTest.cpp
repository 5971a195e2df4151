#include "speech/SpeechRecognizer.h"

#include "LogCapture.h"
#include "RecognizerFixture.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeSystemRecognizer.h"

#include <gtest/gtest.h>

#include <thread>

namespace parlance {
namespace {

using Kind = RecognitionEvent::Kind;
using namespace std::chrono_literals;

struct FallbackCase {
    const char* name;
    std::vector<RecognitionEvent> events;
    std::optional<QString> expected;
};

void PrintTo(const FallbackCase& fallbackCase, std::ostream* os)
{
    *os << fallbackCase.name;
}

class SystemRecognizerFallbackTest : public ::testing::TestWithParam<FallbackCase>,
                                     protected testing::RecognizerFixture {};

// Recognisers whose wait for the system recogniser has the given limit.
class SystemRecognizerWaitTest : public ::testing::Test, protected testing::RecognizerFixture {
protected:
    SpeechRecognizer& withLimit(std::chrono::milliseconds limit)
    {
        options.systemRecognizerTimeLimit = limit;
        return make();
    }
};

TEST_P(SystemRecognizerFallbackTest, TheFirstFinalResultOrErrorEndsTheWait)
{
    systemRecognizer.script = GetParam().events;
    // A limit no test reaches: the scripted answer always comes first.
    options.systemRecognizerTimeLimit = std::chrono::hours(1);
    SpeechRecognizer& recognizer = make();

    EXPECT_EQ(recognizer.transcribeWithSystemRecognizer(QStringLiteral("/tmp/recording.wav")), GetParam().expected);
    EXPECT_EQ(systemRecognizer.requestedPaths, QStringList{QStringLiteral("/tmp/recording.wav")});
    EXPECT_FALSE(systemRecognizer.lastTask->cancelled);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SystemRecognizerFallbackTest,
    ::testing::Values(
        FallbackCase{"finalResult", {{Kind::Final, QStringLiteral("hello world")}}, QStringLiteral("hello world")},
        FallbackCase{"partialResultsAreIgnored",
                     {{Kind::Partial, QStringLiteral("hel")}, {Kind::Partial, QStringLiteral("hello")},
                      {Kind::Final, QStringLiteral("hello there")}},
                     QStringLiteral("hello there")},
        FallbackCase{"error", {{Kind::Error, QStringLiteral("No speech detected")}}, std::nullopt},
        FallbackCase{"errorAfterTheFinalResultIsIgnored",
                     {{Kind::Final, QStringLiteral("first")}, {Kind::Error, QStringLiteral("late")}},
                     QStringLiteral("first")},
        FallbackCase{"resultAfterAnErrorIsIgnored",
                     {{Kind::Error, QStringLiteral("failed")}, {Kind::Final, QStringLiteral("late")}}, std::nullopt},
        FallbackCase{"secondFinalResultIsIgnored",
                     {{Kind::Final, QStringLiteral("first")}, {Kind::Final, QStringLiteral("second")}},
                     QStringLiteral("first")}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST_F(SystemRecognizerWaitTest, NoAnswerInTimeCancelsTheRecognitionAndIgnoresLateAnswers)
{
    SpeechRecognizer& recognizer = withLimit(10ms);

    EXPECT_EQ(recognizer.transcribeWithSystemRecognizer(QStringLiteral("/tmp/recording.wav")), std::nullopt);
    EXPECT_TRUE(systemRecognizer.lastTask->cancelled);

    // The answer arrives after the wait ended, from the recogniser's own thread.
    std::thread late([&] { systemRecognizer.deliverLate({Kind::Final, QStringLiteral("too late")}); });
    late.join();

    systemRecognizer.script = {{Kind::Final, QStringLiteral("next")}};
    EXPECT_EQ(recognizer.transcribeWithSystemRecognizer(QStringLiteral("/tmp/next.wav")), QStringLiteral("next"));
}

TEST_F(SystemRecognizerWaitTest, AnAnswerFromAnotherThreadEndsTheWait)
{
    SpeechRecognizer& recognizer = withLimit(std::chrono::hours(1));
    std::optional<QString> result;

    std::thread waiter([&] { result = recognizer.transcribeWithSystemRecognizer(QStringLiteral("/tmp/a.wav")); });
    while (!systemRecognizer.deliverLate({Kind::Final, QStringLiteral("answer")}))
        std::this_thread::yield();
    waiter.join();

    EXPECT_EQ(result, QStringLiteral("answer"));
    EXPECT_FALSE(systemRecognizer.lastTask->cancelled);
}

TEST_F(SystemRecognizerWaitTest, UnavailableLogsAndGivesNothingWithoutAsking)
{
    systemRecognizer.available = false;
    systemRecognizer.script = {{Kind::Final, QStringLiteral("never")}};
    SpeechRecognizer& recognizer = withLimit(std::chrono::hours(1));
    testing::LogCapture log;

    EXPECT_EQ(recognizer.transcribeWithSystemRecognizer(QStringLiteral("/tmp/recording.wav")), std::nullopt);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("PocketSphinx not available for fallback")});
    EXPECT_TRUE(systemRecognizer.requestedPaths.isEmpty());
}

} // namespace
} // namespace parlance
