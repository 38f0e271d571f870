// The per-user key-value store: one JSON file under the XDG config folder, through QSettings.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace desktop {

// Values keep their JSON types across a round trip: booleans, integers, strings, lists and objects.
// Every write goes to the file at once; QSettings locks the file, merges other writers' keys and
// replaces it atomically. A file that is not a JSON object reads as empty.
class UserDefaults {
public:
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's own store, built on first use and never destroyed.
    static UserDefaults& standard();
    static QString standardFilePath();

    // Nothing when the key is missing (or holds null).
    std::optional<QVariant> value(const QString& key) const;
    bool contains(const QString& key) const { return value(key).has_value(); }
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Whether the last write reached the file.
    bool lastWriteSucceeded() const;
    QString filePath() const;

    // The registered JSON format of QSettings.
    static QSettings::Format jsonFormat();

private:
    std::unique_ptr<QSettings> settings_;
};

// Reading helpers that keep JSON types apart: a string "30" or a boolean is no integer.
std::optional<qint64> integerValue(const QVariant& value);
std::optional<QString> stringValue(const QVariant& value);
std::optional<QStringList> stringListValue(const QVariant& value);

} // namespace desktop
