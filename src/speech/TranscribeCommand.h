#pragma once

#include "polish/PolishBackends.h"

#include <QString>
#include <QStringList>

namespace parlance {

class AudioInput;
class SystemRecognizer;

struct TranscribeCommandServices {
    AudioInput& audioInput;
    SystemRecognizer& systemRecognizer;
    PolishServices polish;
};

// `parlance transcribe FILE [--model NAME] [--language CODE|auto] [--mode MODE] [--no-polish]
// [--app NAME]`: turns an audio file (any format and rate libsndfile reads) into text as a
// dictation would, with the same recogniser, clean-up and polisher, and prints the text on
// standard output; loading, progress and the language transcribed in go to standard error.
// Works on a copy of the settings in `settingsFilePath`, never downloads a model and leaves
// FILE as it is. Returns the exit status.
int runTranscribeCommand(const QStringList& arguments, const QString& settingsFilePath,
                         TranscribeCommandServices services);

} // namespace parlance
