#include "core/SettingsStore.h"

#include <QFile>

#include <QDir>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cmath>

namespace parlance {

namespace {

// An INI file keeps every scalar as text, so stored booleans and numbers come back as strings.
bool toBool(const QVariant& stored, bool fallback)
{
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    const QString text = stored.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}

} // namespace

QString SettingsStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/parlance/parlance.conf");
}

SettingsStore::SettingsStore(const QString& filePath, QObject* parent)
    : QObject(parent)
    , settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

SettingsStore::~SettingsStore() = default;

std::unique_ptr<SettingsStore> SettingsStore::scratchCopy(const QString& filePath, const QString& folder,
                                                         QString* error)
{
    const QString copy = QDir(folder).filePath(QStringLiteral("parlance.conf"));
    if (QFile::exists(filePath) && !QFile::copy(filePath, copy)) {
        *error = QStringLiteral("cannot read the settings in ") + filePath;
        return nullptr;
    }
    return std::make_unique<SettingsStore>(copy);
}

QString SettingsStore::filePath() const
{
    QMutexLocker lock(&mutex_);
    return settings_->fileName();
}

bool SettingsStore::contains(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    return settings_->contains(key);
}

QVariant SettingsStore::value(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    return settings_->value(key);
}

bool SettingsStore::boolValue(const QString& key, bool defaultValue) const
{
    const QVariant stored = value(key);
    return stored.isValid() ? toBool(stored, defaultValue) : defaultValue;
}

qint64 SettingsStore::integerValue(const QString& key, qint64 defaultValue, qint64 minimum, qint64 maximum) const
{
    const QVariant stored = value(key);
    bool ok = false;
    const qint64 number = stored.toLongLong(&ok);
    if (ok)
        return number >= minimum && number <= maximum ? number : defaultValue;
    // A double written where an integer is read later (or the other way) still reads; one
    // beyond the integers (NaN, an infinity, 1e300) has no integer value at all.
    const double real = std::trunc(stored.toDouble(&ok));
    if (!ok || !(real >= static_cast<double>(minimum) && real <= static_cast<double>(maximum))
        || !(real >= -0x1p63 && real < 0x1p63))
        return defaultValue;
    return static_cast<qint64>(real);
}

double SettingsStore::doubleValue(const QString& key, double defaultValue, double minimum, double maximum) const
{
    const QVariant stored = value(key);
    bool ok = false;
    const double number = stored.toDouble(&ok);
    // Written this way round, NaN fails the test too.
    return ok && number >= minimum && number <= maximum && std::isfinite(number) ? number : defaultValue;
}

QString SettingsStore::stringValue(const QString& key, const QString& defaultValue) const
{
    const QVariant stored = value(key);
    if (!stored.isValid() || !stored.canConvert<QString>())
        return defaultValue;
    return stored.toString();
}

QStringList SettingsStore::stringListValue(const QString& key, const QStringList& defaultValue) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return defaultValue;
    // A one-element list is stored as a plain string in an INI file.
    if (stored.typeId() == QMetaType::QString)
        return {stored.toString()};
    if (!stored.canConvert<QStringList>())
        return defaultValue;
    return stored.toStringList();
}

QByteArray SettingsStore::dataValue(const QString& key, const QByteArray& defaultValue) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QByteArray)
        return defaultValue;
    return stored.toByteArray();
}

QDateTime SettingsStore::dateValue(const QString& key, const QDateTime& defaultValue) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QDateTime)
        return defaultValue;
    const QDateTime date = stored.toDateTime();
    return date.isValid() ? date : defaultValue;
}

void SettingsStore::setBool(const QString& key, bool value) { write(key, value); }
void SettingsStore::setInteger(const QString& key, qint64 value) { write(key, value); }
void SettingsStore::setDouble(const QString& key, double value) { write(key, value); }
void SettingsStore::setString(const QString& key, const QString& value) { write(key, value); }
void SettingsStore::setStringList(const QString& key, const QStringList& value) { write(key, value); }
void SettingsStore::setData(const QString& key, const QByteArray& value) { write(key, value); }
void SettingsStore::setDate(const QString& key, const QDateTime& value) { write(key, value); }

void SettingsStore::write(const QString& key, const QVariant& value)
{
    {
        QMutexLocker lock(&mutex_);
        settings_->setValue(key, value);
        settings_->sync();
    }
    emit valueChanged(key);
}

void SettingsStore::remove(const QString& key)
{
    {
        QMutexLocker lock(&mutex_);
        if (!settings_->contains(key))
            return;
        settings_->remove(key);
        settings_->sync();
    }
    emit valueChanged(key);
}

void SettingsStore::removeAll()
{
    {
        QMutexLocker lock(&mutex_);
        settings_->clear();
        settings_->sync();
    }
    emit cleared();
}

void SettingsStore::reload()
{
    QMutexLocker lock(&mutex_);
    settings_->sync();
}

} // namespace parlance
