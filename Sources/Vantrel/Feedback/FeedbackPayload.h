// One feedback note as a plain value, and its two JSON texts.
#pragma once

#include <Vantrel/Feedback/FeedbackKind.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

struct FeedbackPayload {
    struct App {
        QString name = QStringLiteral("Halvorin");
        QString version;
        QString build;
        QString bundleId;
        friend bool operator==(const App&, const App&) = default;
    };
    struct System {
        QString macos; // the operating system's version; the key's name is the website's
        QString model;
        QString arch;
        qint64 memoryGB = 0;
        QString locale;
        QString language;
        friend bool operator==(const System&, const System&) = default;
    };
    struct Crash {
        QString time;
        QString appVersion;
        QString exception;
        QList<QString> frames;
        friend bool operator==(const Crash&, const Crash&) = default;
    };
    struct Diagnostics {
        QString options;
        std::optional<Crash> crash;
        friend bool operator==(const Diagnostics&, const Diagnostics&) = default;
    };

    int schema = 1;
    QString id;
    FeedbackKind type = FeedbackKind::bug;
    QString title;
    QString description;
    std::optional<QString> email;
    App app;
    std::optional<System> system;
    std::optional<Diagnostics> diagnostics;
    QString createdAt;
    std::optional<QString> area;

    friend bool operator==(const FeedbackPayload&, const FeedbackPayload&) = default;

    // Compact, keys sorted at every level, UTF-8, "/" written "\/"; empty when it cannot be encoded.
    QByteArray requestJson() const;
    // The same object indented, one member per line; empty when it cannot be encoded.
    QString previewJson() const;
    // Reads either form back; nothing when the text is not a note.
    static std::optional<FeedbackPayload> fromJson(const QByteArray& json);
};

} // namespace vantrel
