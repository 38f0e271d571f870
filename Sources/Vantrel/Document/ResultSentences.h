// The status-line sentences of exports, shorts, stills and hand-offs, in one place.
#pragma once

#include <Vantrel/Services/Delivery.h>

#include <QString>

#include <optional>

namespace vantrel::ResultSentences {

inline const QString cancelled = QStringLiteral("Export cancelled.");
inline const QString exportFailed = QStringLiteral("Export failed.");
inline const QString unchanged = QStringLiteral("The sources are unchanged.");
inline const QString modified = QStringLiteral("A source file was modified.");
inline const QString chaptersWritten = QStringLiteral("Markers were written as chapters.");
inline const QString chaptersFailed = QStringLiteral("Chapters could not be written.");
inline const QString makingShort = QStringLiteral("Making a short…");
inline const QString copiedFrame = QStringLiteral("Copied this frame.");
inline const QString savedFrame = QStringLiteral("Saved this frame, and copied it.");
inline const QString stillFailed = QStringLiteral("Could not write the still.");
inline const QString noService = QStringLiteral("That service is not available.");

// "Exporting H.264…"
QString exporting(Delivery delivery);
QString sources(bool unchanged);
// An export without a verb: "Exported clip.mp4. The sources are unchanged." and the chapter sentence.
QString finished(const QString& fileName, bool unchanged, const std::optional<QString>& chapters);
// A push or post: "Pushed clip.mp4. The sources are unchanged. The open movie was not changed." and the
// chapter sentence.
QString handedOver(const QString& verb, const QString& fileName, const QString& kept,
                   const std::optional<QString>& chapters);
QString made(const QString& fileName, bool unchanged, const std::optional<QString>& chapters);

// The finishing steps of Post, Push to an application; `folder` is the folder as the user knows it.
QString postedWith(const QString& fileName, const QString& serviceTitle, const QString& kept);
QString serviceRefused(const QString& serviceTitle, const QString& folder);
QString copiedPost(const QString& fileName, const QString& kept, const QString& folder);
QString chooseService(const QString& fileName, const QString& kept, const QString& folder);
QString openedIn(const QString& verb, const QString& fileName, const QString& appName, const QString& kept);
QString didNotOpen(const QString& appName, const QString& description);
QString notOnThisComputer(const QString& appName);
QString alreadyThere(const QString& fileName);

} // namespace vantrel::ResultSentences
