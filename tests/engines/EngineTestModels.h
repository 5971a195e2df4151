#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance::testing {

// The small real models fetched by scripts/fetch-test-models (ctest fixture engine_models).
inline constexpr char testLanguageModel[] = "SmolLM2-135M-Instruct.Q4_1.gguf";
inline constexpr char testWhisperModel[] = "ggml-tiny.en.bin";
// Whisper base, which knows every language Whisper does.
inline constexpr char testMultilingualWhisperModel[] = "ggml-base.bin";

// Tests run beside each other (ctest -j): one engine thread each keeps ggml's spinning
// threads from outnumbering the cores, which would slow generation many times over.
inline constexpr int testEngineThreads = 1;

// Path of a test model in the folder the build was configured with.
QString testModelPath(const char* fileName);

// Lower-case words of a transcription, punctuation dropped.
QStringList spokenWords(const QString& text);

// Waits for a future while this thread keeps serving loopback servers. The limit only stops
// a hung test; a finished one never waits for it.
template <typename T>
T waitForResult(QFuture<T> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 600'000))
        ADD_FAILURE() << "the engine call did not return";
    return future.result();
}

} // namespace parlance::testing
