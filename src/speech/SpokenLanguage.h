#pragma once

#include <QList>
#include <QLocale>
#include <QString>

namespace parlance {

class SettingsStore;

namespace SpeechSettingsKey {
// "auto" (detected per dictation) or the Whisper code of the language the user speaks.
inline const QString spokenLanguage = QStringLiteral("spokenLanguage");
} // namespace SpeechSettingsKey

// A language Whisper transcribes.
struct SpokenLanguage {
    QString code;        // Whisper's code: "en", "de", "yue", ...
    QString englishName; // "German"
    QString nativeName;  // the language's own name: "Deutsch"
};

namespace SpokenLanguages {

// The choice that lets the engine detect the language of each recording.
inline const QString automatic = QStringLiteral("auto");
inline const QString english = QStringLiteral("en");
// A recording shorter than this is too short to tell its language.
inline constexpr double shortestDetectableSeconds = 2.0;

// Whisper's languages in Whisper's order, the most common first.
const QList<SpokenLanguage>& all();
// The language of a Whisper code; null for anything else, "auto" included.
const SpokenLanguage* find(const QString& code);
// What the settings show for a choice: "Automatic", or the language's own name.
QString displayName(const QString& choice);
// The English name of a code ("German"); the code itself when Whisper does not know it.
QString englishName(const QString& code);
// The language of the desktop's locale when Whisper knows it, else English.
QString defaultForLocale(const QLocale& locale);
// The stored choice when it is "auto" or a Whisper code, else the locale's default.
QString chosen(const SettingsStore& settings, const QLocale& locale = QLocale());
// What a recording of `seconds` is transcribed in: the choice, except that detection on a
// recording too short to tell takes `fallback`.
QString forRecording(const QString& choice, double seconds, const QString& fallback);

} // namespace SpokenLanguages
} // namespace parlance
