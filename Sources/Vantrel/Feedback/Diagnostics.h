// What a bug report may carry besides the user's words: facts about this computer and the latest crash.
// Everything here reads afresh at every call; the one thing written is the removal of a report of ours that
// cannot be read.
#pragma once

#include <Vantrel/Feedback/FeedbackPayload.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel::Diagnostics {

FeedbackPayload::System system();

// The newest of our own crash reports younger than 14 days, summarised; nothing when there is none or the
// newest one cannot be read (an older one is never used instead). A regular file that holds no report is
// removed; the next call looks at the one before it.
std::optional<FeedbackPayload::Crash> latestCrash();
std::optional<FeedbackPayload::Crash> latestCrash(const QString& folder, const QDateTime& now);

// A report bigger than this is not read.
inline constexpr qint64 largestReport = 16 * 1024 * 1024;
inline constexpr qint64 reportLifetimeSeconds = 14 * 24 * 60 * 60;
inline constexpr int framesShown = 40;

// The pieces, each with its own rule.
// "6.1.0-18-amd64" → "6.1.0"; missing numbers are 0.
QString kernelVersion(const QString& release);
// Bytes in whole gigabytes (2^30), halves rounded away from zero.
qint64 memoryGB(quint64 bytes);
// The machine's product name from the firmware tables, else the device tree, else ""; under a root folder.
QString machineModel(const QString& root = QStringLiteral("/"));
// The first preferred language; "" for none and for the C locale's own names.
QString firstLanguage(const QStringList& uiLanguages);
// One report's text: a JSON header line, then a JSON body; nothing unless both are objects.
std::optional<FeedbackPayload::Crash> summarize(const QByteArray& report, const QDateTime& modified);
// The last component of a path as the file manager names it ("dir/" → "dir").
QString lastPathComponent(const QString& path);

} // namespace vantrel::Diagnostics
