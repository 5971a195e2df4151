#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace parlance::testing {

// The null sink of scripts/with-test-desktop; its monitor is the default audio input.
inline constexpr char testSinkName[] = "parlance_test_sink";

// Speaks `text` with flite's "slt" voice into a WAV file (16 kHz, 16-bit mono).
bool synthesizeSpeech(const QString& text, const QString& wavPath, QString* error);

// Speaks `text` with espeak-ng's voice for `language` ("de", "fr", "es", ...) into a WAV file
// (22.05 kHz, 16-bit mono); flite speaks English only.
bool synthesizeSpeechIn(const QString& language, const QString& text, const QString& wavPath, QString* error);

// Starts playing a WAV file into the test sink, so that the default input hears it. The
// process ends when the sound has played.
std::unique_ptr<QProcess> startPlayingIntoTestSink(const QString& wavPath);

} // namespace parlance::testing
