// Shared by the feedback tests: a process whose preferences, data and state folders are its own.
#pragma once

#include <Vantrel/Feedback/FeedbackConfig.h>

#include <Desktop/UserDefaults.h>

#include <GuiApplication.h>
#include <TestSupport.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QUrl>

#include <string>

namespace feedbackfixture {

// Before anything reads a standard folder: this process never touches the user's own files.
inline const bool isolated = [] {
    const auto root = testsupport::scratchDir() / "home";
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(name, QByteArray::fromStdString((root / name).string()));
    return true;
}();

using testsupport::freshFolder;

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The preferences name this website, with the key "k".
inline void useWebsite(const QUrl& url) {
    auto& defaults = desktop::UserDefaults::standard();
    defaults.set(QString::fromLatin1(vantrel::FeedbackConfig::urlDefault), url.toString());
    defaults.set(QString::fromLatin1(vantrel::FeedbackConfig::keyDefault), QStringLiteral("k"));
}

// No website: notes wait in the outbox.
inline void noWebsite() {
    auto& defaults = desktop::UserDefaults::standard();
    defaults.remove(QString::fromLatin1(vantrel::FeedbackConfig::urlDefault));
    defaults.remove(QString::fromLatin1(vantrel::FeedbackConfig::keyDefault));
}

} // namespace feedbackfixture
