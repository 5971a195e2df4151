#pragma once

#include <QList>
#include <QString>

namespace parlance {

// The Whisper models a user can choose, by the short name stored in "whisperModel".
struct SpeechModel {
    QString shortName;   // "tiny", ..., "turbo"
    QString folderName;  // the engine's name for it: "openai_whisper-tiny", ...
    int downloadSizeMB = 0;
    QString pickerLabel;
    QString displayName;
    // For a model that knows English only (".en"), the short name of the multilingual model of
    // the same size; empty for a multilingual model.
    QString multilingualAlternative;

    bool isMultilingual() const { return multilingualAlternative.isEmpty(); }
};

namespace SpeechModelCatalogue {

const QList<SpeechModel>& all();
// The model a stored short name stands for; turbo for an absent or unknown name.
const SpeechModel& forShortName(const QString& shortName);
// The model of a short name; null for a name outside the catalogue. The English-only models
// (".en") come after the multilingual ones.
const SpeechModel* find(const QString& shortName);
// The short names in catalogue order.
QStringList shortNames();
// The default model's short name.
QString defaultShortName();
// "40 MB" below 1000 MB, "1.5 GB" from there on.
QString sizeText(int megabytes);
// What the windows call a model: "Whisper Turbo (800 MB)"; a name outside the catalogue reads
// "Whisper <name>" with the default model's size, the size a load of it would download.
QString modelLabel(const QString& shortName);

} // namespace SpeechModelCatalogue
} // namespace parlance
