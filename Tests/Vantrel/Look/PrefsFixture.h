// Small helpers for the preference tests: a fresh store file per case, and raw JSON in and out.
#pragma once

#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <string>

namespace prefsfixture {

inline QString freshStorePath() {
    return QString::fromStdString((testsupport::freshDir("store") / "settings.json").string());
}

// A store file holding exactly this JSON text.
inline QString storeWith(const QByteArray& json) {
    const QString path = freshStorePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(json);
    return path;
}

inline QJsonObject storedObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace prefsfixture
