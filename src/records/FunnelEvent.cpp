#include "records/FunnelEvent.h"

#include <cmath>

namespace parlance {

QJsonObject FunnelEvent::toJson() const
{
    QJsonObject propertyObject;
    for (auto property = properties.cbegin(); property != properties.cend(); ++property)
        propertyObject.insert(property.key(), property.value());
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("timestamp"), timestamp},
        {QStringLiteral("properties"), propertyObject},
    };
}

std::optional<FunnelEvent> FunnelEvent::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue timestamp = object.value(QStringLiteral("timestamp"));
    const QJsonValue properties = object.value(QStringLiteral("properties"));
    if (!value.isObject() || !name.isString() || !timestamp.isDouble() || !properties.isObject()
        || !std::isfinite(timestamp.toDouble()))
        return std::nullopt;
    FunnelEvent event{name.toString(), timestamp.toDouble(), {}};
    const QJsonObject propertyObject = properties.toObject();
    for (auto property = propertyObject.constBegin(); property != propertyObject.constEnd(); ++property) {
        if (!property.value().isString())
            return std::nullopt;
        event.properties.insert(property.key(), property.value().toString());
    }
    return event;
}

} // namespace parlance
