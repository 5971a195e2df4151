#include "core/DebugLog.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/linux/AudioInputPulse.h"
#include "platform/linux/SystemRecognizerPocketSphinx.h"
#include "speech/SpeechRecognizer.h"

#include "RecognizerFixture.h"
#include "TestSpeech.h"
#include "WavFile.h"
#include "WordErrors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace parlance;

namespace {

double processCpuSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

QStringList words(const QString& text)
{
    return text.toLower().remove(QRegularExpression(QStringLiteral("[^a-z' ]"))).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The recogniser around the audio input and system recogniser under test; the fixture gives
// it settings, a speech engine that is never asked and a polisher that is off.
SpeechRecognizerServices recognizerServices(testing::RecognizerFixture& parts, AudioInput& input,
                                            SystemRecognizer& systemRecognizer)
{
    return {input, systemRecognizer, parts.engine, parts.settings, *parts.polisher, [] { return QString(); }};
}

// CPU time the process spends per second of audio captured, converted, written and metered.
void benchCapture()
{
    constexpr int seconds = 10;
    AudioInputPulse input;
    SystemRecognizerPocketSphinx systemRecognizer;
    testing::RecognizerFixture parts;
    SpeechRecognizer recognizer(recognizerServices(parts, input, systemRecognizer), parts.options);

    const double cpuBefore = processCpuSeconds();
    recognizer.startRecording();
    QThread::sleep(seconds);
    recognizer.stopRecording();
    const double cpu = processCpuSeconds() - cpuBefore;
    QThreadPool::globalInstance()->waitForDone();

    const auto recorded = testing::WavFile::read(*recognizer.audioFilePath());
    if (!recorded || recorded->frames() == 0) {
        std::printf("capture: nothing was recorded (is the test desktop's PulseAudio server running?)\n");
        return;
    }
    const double audioSeconds = double(recorded->frames()) / recorded->sampleRate;
    std::printf("capture: %.1f s of %d Hz audio, %.2f ms CPU per second of audio (%.3f%% of one core)\n",
                audioSeconds, recorded->sampleRate, 1000.0 * cpu / audioSeconds, 100.0 * cpu / audioSeconds);
}

// Time and word error rate of the system recogniser on synthesised sentences.
void benchSystemRecognizer(const QString& folder)
{
    const QStringList sentences{
        QStringLiteral("Please call me tomorrow morning."),
        QStringLiteral("The meeting has been moved to next Tuesday."),
        QStringLiteral("Send the report to the whole team before lunch."),
        QStringLiteral("I would like a cup of coffee with milk."),
        QStringLiteral("The weather will be sunny and warm this weekend."),
    };
    FakeAudioInput input;
    SystemRecognizerPocketSphinx systemRecognizer;
    testing::RecognizerFixture parts;
    SpeechRecognizer recognizer(recognizerServices(parts, input, systemRecognizer), parts.options);

    int errors = 0;
    int referenceWords = 0;
    double totalSeconds = 0;
    double totalAudioSeconds = 0;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const QString path = folder + QStringLiteral("/sentence%1.wav").arg(i);
        QString error;
        if (!testing::synthesizeSpeech(sentences[i], path, &error)) {
            std::printf("recogniser: %s\n", qPrintable(error));
            return;
        }
        const auto audio = testing::WavFile::read(path);
        const double audioSeconds = audio ? double(audio->frames()) / audio->sampleRate : 0.0;
        QElapsedTimer timer;
        timer.start();
        const QString text = recognizer.transcribeWithSystemRecognizer(path).value_or(QString());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const QStringList reference = words(sentences[i]);
        const int sentenceErrors = testing::wordErrors(reference, words(text));
        std::printf("recogniser: %.2f s for %.2f s of audio, %d/%lld word errors: \"%s\"\n", seconds, audioSeconds,
                    sentenceErrors, (long long)reference.size(), qPrintable(text));
        errors += sentenceErrors;
        referenceWords += int(reference.size());
        totalSeconds += seconds;
        totalAudioSeconds += audioSeconds;
    }
    std::printf("recogniser: word error rate %.1f%%, %.2f s for %.2f s of audio (real-time factor %.2f, the first "
                "call includes loading the model)\n",
                100.0 * errors / referenceWords, totalSeconds, totalAudioSeconds, totalSeconds / totalAudioSeconds);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    DebugLog::setConsole(DebugLog::Console::StandardError);
    QTemporaryDir folder;
    DebugLog::setFilePath(folder.filePath(QStringLiteral("Parlance.log")));
    benchCapture();
    benchSystemRecognizer(folder.path());
    return 0;
}
