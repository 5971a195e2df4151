#include "speech/SpeechModelCatalogue.h"

namespace parlance::SpeechModelCatalogue {

const QList<SpeechModel>& all()
{
    static const QList<SpeechModel> models = {
        {QStringLiteral("tiny"), QStringLiteral("openai_whisper-tiny"), 40,
         QStringLiteral("Tiny (fastest, less accurate) — 40 MB"), QStringLiteral("Whisper Tiny")},
        {QStringLiteral("base"), QStringLiteral("openai_whisper-base"), 75, QStringLiteral("Base (fast) — 75 MB"),
         QStringLiteral("Whisper Base")},
        {QStringLiteral("small"), QStringLiteral("openai_whisper-small"), 250,
         QStringLiteral("Small (balanced) — 250 MB"), QStringLiteral("Whisper Small")},
        {QStringLiteral("medium"), QStringLiteral("openai_whisper-medium"), 780,
         QStringLiteral("Medium (accurate) — 780 MB"), QStringLiteral("Whisper Medium")},
        {QStringLiteral("large-v3"), QStringLiteral("openai_whisper-large-v3"), 1500,
         QStringLiteral("Large V3 (most accurate) — 1.5 GB"), QStringLiteral("Whisper Large V3")},
        {QStringLiteral("turbo"), QStringLiteral("openai_whisper-large-v3_turbo"), 800,
         QStringLiteral("Turbo (fast + accurate) — 800 MB ★"), QStringLiteral("Whisper Turbo")},
        {QStringLiteral("tiny.en"), QStringLiteral("openai_whisper-tiny.en"), 40,
         QStringLiteral("Tiny, English only — 40 MB"), QStringLiteral("Whisper Tiny English"), QStringLiteral("tiny")},
        {QStringLiteral("base.en"), QStringLiteral("openai_whisper-base.en"), 75,
         QStringLiteral("Base, English only — 75 MB"), QStringLiteral("Whisper Base English"), QStringLiteral("base")},
        {QStringLiteral("small.en"), QStringLiteral("openai_whisper-small.en"), 250,
         QStringLiteral("Small, English only — 250 MB"), QStringLiteral("Whisper Small English"),
         QStringLiteral("small")},
        {QStringLiteral("medium.en"), QStringLiteral("openai_whisper-medium.en"), 780,
         QStringLiteral("Medium, English only — 780 MB"), QStringLiteral("Whisper Medium English"),
         QStringLiteral("medium")},
    };
    return models;
}

QString defaultShortName()
{
    return QStringLiteral("turbo");
}

const SpeechModel* find(const QString& shortName)
{
    for (const SpeechModel& model : all()) {
        if (model.shortName == shortName)
            return &model;
    }
    return nullptr;
}

QStringList shortNames()
{
    QStringList names;
    for (const SpeechModel& model : all())
        names.append(model.shortName);
    return names;
}

const SpeechModel& forShortName(const QString& shortName)
{
    const SpeechModel* model = find(shortName);
    return model ? *model : *find(defaultShortName());
}

QString sizeText(int megabytes)
{
    if (megabytes < 1000)
        return QString::number(megabytes) + QStringLiteral(" MB");
    return QString::asprintf("%.1f GB", megabytes / 1000.0);
}

QString modelLabel(const QString& shortName)
{
    const SpeechModel* model = find(shortName);
    const QString name = model ? model->displayName : QStringLiteral("Whisper ") + shortName;
    return name + QStringLiteral(" (") + sizeText(forShortName(shortName).downloadSizeMB) + QLatin1Char(')');
}

} // namespace parlance::SpeechModelCatalogue
