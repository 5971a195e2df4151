#pragma once

#include <QString>

namespace parlance {

// The language a transcript was spoken in, as the recogniser reported it.
struct TranscriptLanguage {
    QString code; // Whisper's code: "en", "de", ...; empty when not known
    QString name; // its English name ("German"), for instructions to a language model

    // The English rules (contractions, fillers, hedges, phrase rewrites, spoken arithmetic)
    // apply to English and, as they always did, to a transcript of unknown language.
    bool isEnglish() const { return code.isEmpty() || code == QLatin1String("en"); }
};

} // namespace parlance
