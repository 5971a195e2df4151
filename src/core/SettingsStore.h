#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <limits>
#include <memory>

namespace parlance {

// The application's key-value settings. A key that holds no value reads as the default the
// caller gives, and reading never writes. Safe to use from any thread.
class SettingsStore final : public QObject {
    Q_OBJECT
public:
    // The user's settings file under the XDG config folder.
    static QString defaultFilePath();
    // A copy of the settings in `filePath`, kept in `folder`, for one-off runs that must change
    // none of the user's settings; empty with `error` set when the copy cannot be made.
    static std::unique_ptr<SettingsStore> scratchCopy(const QString& filePath, const QString& folder, QString* error);

    explicit SettingsStore(const QString& filePath = defaultFilePath(), QObject* parent = nullptr);
    ~SettingsStore() override;

    QString filePath() const;

    bool contains(const QString& key) const;

    // Beyond any real count, and far enough from the largest integer that adding to it never
    // overflows.
    static constexpr qint64 largestCount = qint64(1) << 53;
    // About 31,700 years: beyond any real duration and any real time since 1970.
    static constexpr double largestSeconds = 1e12;

    bool boolValue(const QString& key, bool defaultValue) const;
    // A stored number within [minimum, maximum]; anything else (not a number, NaN, an infinity,
    // out of range) reads as `defaultValue`. A stored fraction reads as its integer part.
    qint64 integerValue(const QString& key, qint64 defaultValue,
                        qint64 minimum = std::numeric_limits<qint64>::min(),
                        qint64 maximum = std::numeric_limits<qint64>::max()) const;
    double doubleValue(const QString& key, double defaultValue,
                       double minimum = std::numeric_limits<double>::lowest(),
                       double maximum = std::numeric_limits<double>::max()) const;
    QString stringValue(const QString& key, const QString& defaultValue = {}) const;
    QStringList stringListValue(const QString& key, const QStringList& defaultValue = {}) const;
    QByteArray dataValue(const QString& key, const QByteArray& defaultValue = {}) const;
    QDateTime dateValue(const QString& key, const QDateTime& defaultValue = {}) const;

    // The raw stored value, invalid when absent; for values whose type the caller checks.
    QVariant value(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void setData(const QString& key, const QByteArray& value);
    void setDate(const QString& key, const QDateTime& value);

    void remove(const QString& key);
    // Removes every key of the application.
    void removeAll();

    // Re-reads what other processes wrote to the same file.
    void reload();

signals:
    // Emitted after a write or removal made through this store (on the writing thread).
    void valueChanged(const QString& key);
    void cleared();

private:
    void write(const QString& key, const QVariant& value);

    mutable QMutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace parlance
