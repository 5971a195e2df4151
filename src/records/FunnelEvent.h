#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace parlance {

using FunnelProperties = QMap<QString, QString>;

// One named step of the user's way through the application, sent to the maker's events
// endpoint in batches.
struct FunnelEvent {
    QString name;
    // Seconds since 1970-01-01 00:00:00 UTC when the event was tracked.
    double timestamp = 0;
    FunnelProperties properties;

    // {"name": ..., "timestamp": ..., "properties": {...}}, as stored and as uploaded.
    QJsonObject toJson() const;
    // Nothing when a key is missing or of the wrong type (every property value must be a string).
    static std::optional<FunnelEvent> fromJson(const QJsonValue& value);

    friend bool operator==(const FunnelEvent&, const FunnelEvent&) = default;
};

} // namespace parlance
