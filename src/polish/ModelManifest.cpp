#include "polish/ModelManifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace parlance {

namespace {

std::optional<ModelManifest> refuse(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

} // namespace

ModelManifest ModelManifest::builtInDefault()
{
    return {QStringLiteral("Qwen3.5-4B-Q4_K_M"),
            QStringLiteral("https://huggingface.co/unsloth/Qwen3.5-4B-GGUF/resolve/main/Qwen3.5-4B-Q4_K_M.gguf"),
            2'740'000'000, QStringLiteral("2026.03.1"), QStringLiteral("Qwen3.5-4B-Q4_K_M.gguf")};
}

std::optional<ModelManifest> ModelManifest::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse(error, QStringLiteral("the manifest is not JSON: ") + parseError.errorString());
    if (!document.isObject())
        return refuse(error, QStringLiteral("the manifest is not a JSON object"));
    const QJsonObject object = document.object();

    ModelManifest manifest;
    const std::pair<const char*, QString*> texts[] = {
        {"name", &manifest.name}, {"url", &manifest.url}, {"version", &manifest.version}, {"filename", &manifest.filename}};
    for (const auto& [key, field] : texts) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return refuse(error, QStringLiteral("the manifest has no text \"%1\"").arg(QLatin1String(key)));
        *field = value.toString();
    }
    const QJsonValue size = object.value(QLatin1String("size"));
    constexpr qint64 invalid = -1;
    manifest.size = size.isDouble() ? size.toInteger(invalid) : invalid;
    if (manifest.size < 0)
        return refuse(error, QStringLiteral("the manifest has no whole byte count \"size\""));
    if (!isPlainModelFileName(manifest.filename))
        return refuse(error, QStringLiteral("the manifest's file name \"%1\" is not a plain .gguf file name")
                                 .arg(manifest.filename));
    return manifest;
}

QByteArray ModelManifest::toJson() const
{
    const QJsonObject object{{QStringLiteral("name"), name},
                             {QStringLiteral("url"), url},
                             {QStringLiteral("size"), size},
                             {QStringLiteral("version"), version},
                             {QStringLiteral("filename"), filename}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool ModelManifest::isPlainModelFileName(const QString& filename)
{
    const QLatin1String extension(".gguf");
    return filename.size() > extension.size() && filename.endsWith(extension) && !filename.startsWith(QLatin1Char('.')) &&
           !filename.contains(QLatin1Char('/')) && !filename.contains(QLatin1Char('\\')) &&
           !filename.contains(QChar(u'\0'));
}

QString modelSizeText(qint64 bytes)
{
    const double gigabytes = double(bytes) / 1e9;
    if (gigabytes >= 1)
        return QString::asprintf("%.1f GB", gigabytes);
    return QString::asprintf("%d MB", int(gigabytes * 1000));
}

} // namespace parlance
