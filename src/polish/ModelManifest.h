#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace parlance {

// Which local language-model file to use and where to fetch it, as the maker's manifest
// endpoint announces it and the settings store keeps it (JSON, every member required).
struct ModelManifest {
    QString name;     // display name, used in log lines
    QString url;      // download address of the model file
    qint64 size = 0;  // bytes; 0 when unknown
    QString version;  // a different label means a new model
    QString filename; // a plain ".gguf" file name inside the model folder

    // The model the application ships with, used until a manifest was stored.
    static ModelManifest builtInDefault();

    // The manifest encoded in `json`; none, with the reason in `error`, when a member is
    // missing or of the wrong type, or when "filename" is not a plain ".gguf" file name (the
    // manifest comes from a server and the name becomes a path on this machine).
    static std::optional<ModelManifest> fromJson(const QByteArray& json, QString* error = nullptr);
    QByteArray toJson() const;

    // A name without folder parts that ends in ".gguf".
    static bool isPlainModelFileName(const QString& filename);

    bool operator==(const ModelManifest&) const = default;
};

// "2.7 GB" from 1 GB on, else whole megabytes ("850 MB").
QString modelSizeText(qint64 bytes);

} // namespace parlance
