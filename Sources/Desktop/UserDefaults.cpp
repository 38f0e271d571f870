#include <Desktop/UserDefaults.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>

namespace desktop {

namespace {

QVariant fromJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // Whole numbers read back as integers, so that 60 stays an integer and 1.5 does not.
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return QVariant::fromValue(static_cast<qint64>(d));
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : value.toArray())
            list.append(fromJson(element));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const QJsonDocument document = QJsonDocument::fromJson(device.readAll());
    // Unreadable content counts as empty: every key falls back, and the next write replaces it.
    if (!document.isObject())
        return true;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        QVariant value = fromJson(it.value());
        if (value.isValid())
            map.insert(it.key(), value);
    }
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return device.write(bytes) == bytes.size();
}

} // namespace

QSettings::Format UserDefaults::jsonFormat() {
    static const QSettings::Format format =
        QSettings::registerFormat("json", readJson, writeJson, Qt::CaseSensitive);
    return format;
}

UserDefaults::UserDefaults(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, jsonFormat())) {}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::standardFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/halvorin/settings.json");
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = new UserDefaults(standardFilePath());
    return *defaults;
}

std::optional<QVariant> UserDefaults::value(const QString& key) const {
    if (!settings_->contains(key))
        return std::nullopt;
    QVariant v = settings_->value(key);
    if (!v.isValid())
        return std::nullopt;
    return v;
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    settings_->sync();
}

void UserDefaults::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
}

bool UserDefaults::lastWriteSucceeded() const {
    return settings_->status() == QSettings::NoError;
}

QString UserDefaults::filePath() const {
    return settings_->fileName();
}

std::optional<qint64> integerValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> stringValue(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> stringListValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

} // namespace desktop
