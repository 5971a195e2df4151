#include "records/HistoryManager.h"

#include "core/SettingsStore.h"
#include "platform/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace parlance {

namespace {

// Timestamps count seconds from 2001-01-01 00:00:00 UTC, the reference date of the stored
// format, with a fraction.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// Far beyond any real date, and small enough that the conversion to milliseconds is exact.
constexpr double largestTimestampSeconds = 1e12;

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString& text)
{
    static const QRegularExpression canonicalForm(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!canonicalForm.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

QByteArray encode(const QList<HistoryItem>& items)
{
    QJsonArray array;
    for (const HistoryItem& item : items) {
        QJsonObject object{
            {QStringLiteral("id"), uuidText(item.id)},
            {QStringLiteral("text"), item.text},
            {QStringLiteral("timestamp"), static_cast<double>(referenceDate.msecsTo(item.timestamp)) / 1000.0},
        };
        if (!item.language.isEmpty())
            object.insert(QStringLiteral("language"), item.language);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<HistoryItem> decodeItem(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue timestamp = object.value(QStringLiteral("timestamp"));
    if (!value.isObject() || !id.isString() || !text.isString() || !timestamp.isDouble())
        return std::nullopt;
    const std::optional<QUuid> uuid = uuidFromText(id.toString());
    const double seconds = timestamp.toDouble();
    if (!uuid || !std::isfinite(seconds) || std::abs(seconds) > largestTimestampSeconds)
        return std::nullopt;
    // Optional: entries written before have none, and an unreadable one costs only itself.
    const QString language = object.value(QStringLiteral("language")).toString();
    return HistoryItem{*uuid, text.toString(), referenceDate.addMSecs(std::llround(seconds * 1000.0)), language};
}

// One entry that does not decode makes the whole stored list unreadable.
QList<HistoryItem> decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<HistoryItem> items;
    for (const QJsonValue& value : document.array()) {
        std::optional<HistoryItem> item = decodeItem(value);
        if (!item)
            return {};
        items.append(std::move(*item));
    }
    return items;
}

// Equal under Unicode canonical equivalence: "é" typed precomposed or as "e" plus a combining
// accent is the same text.
bool canonicallyEqual(const QString& first, const QString& second)
{
    return first.normalized(QString::NormalizationForm_D) == second.normalized(QString::NormalizationForm_D);
}

} // namespace

HistoryManager::HistoryManager(SettingsStore& store, const Clock& clock)
    : store_(store)
    , clock_(clock)
{
}

QList<HistoryItem> HistoryManager::items() const
{
    store_.reload();
    const QByteArray data = store_.dataValue(historyKey);
    return data.isEmpty() ? QList<HistoryItem>{} : decode(data);
}

void HistoryManager::setItems(const QList<HistoryItem>& items)
{
    store_.setData(historyKey, encode(items));
}

void HistoryManager::add(const QString& text, const QString& language)
{
    if (text.isEmpty())
        return;
    HistoryItem item{QUuid::createUuid(), text, clock_.now(), language};
    QList<HistoryItem> list = items();
    list.removeIf([&text](const HistoryItem& stored) { return canonicallyEqual(stored.text, text); });
    list.prepend(std::move(item));
    if (list.size() > maxItems)
        list.resize(maxItems);
    setItems(list);
}

} // namespace parlance
