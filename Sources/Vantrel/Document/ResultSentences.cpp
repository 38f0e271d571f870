/*
 * Builds status lines by joining whole sentences. Each sentence ends in its own full stop without
 * a space after it, and whatever follows brings the space. The `kept` arguments are complete
 * sentences of the kind sources() returns, placed before the note on the open movie. A chapter
 * sentence, where one is taken, comes last.
 */
#include <Vantrel/Document/ResultSentences.h>

namespace vantrel::ResultSentences {

namespace {
// Without a chapter sentence the line gets no trailing space. A present but empty one would still
// add the space.
QString withChapters(QString line, const std::optional<QString>& chapters) {
    if (chapters)
        line += u' ' + *chapters;
    return line;
}
// Starts with a space so that it can follow a finished sentence directly.
const QString notChanged = QStringLiteral(" The open movie was not changed.");
} // namespace

QString exporting(Delivery delivery) {
    // 0x2026 is the single ellipsis character.
    return QStringLiteral("Exporting ") + QString::fromStdString(rawValue(delivery)) + QChar(0x2026);
}

// The parameter is not called `unchanged` because that would hide the sentence of the same name
// returned here.
QString sources(bool isUnchanged) {
    return isUnchanged ? unchanged : modified;
}

// For "clip.mp4" with false and chaptersFailed: "Exported clip.mp4. A source file was modified.
// Chapters could not be written."
QString finished(const QString& fileName, bool isUnchanged, const std::optional<QString>& chapters) {
    return withChapters(QStringLiteral("Exported ") + fileName + QStringLiteral(". ") + sources(isUnchanged),
                        chapters);
}

// The verb opens the sentence, so it must come capitalised and in the past tense, as in "Pushed".
QString handedOver(const QString& verb, const QString& fileName, const QString& kept,
                   const std::optional<QString>& chapters) {
    return withChapters(verb + u' ' + fileName + QStringLiteral(". ") + kept + notChanged, chapters);
}

QString made(const QString& fileName, bool isUnchanged, const std::optional<QString>& chapters) {
    return withChapters(QStringLiteral("Made ") + fileName + QStringLiteral(". ") + sources(isUnchanged),
                        chapters);
}

QString postedWith(const QString& fileName, const QString& serviceTitle, const QString& kept) {
    return QStringLiteral("Posted ") + fileName + QStringLiteral(" with ") + serviceTitle +
           QStringLiteral(". ") + kept + notChanged;
}

// The full stop is added here, so the folder is passed without one; the same holds for copiedPost
// and chooseService.
QString serviceRefused(const QString& serviceTitle, const QString& folder) {
    return serviceTitle + QStringLiteral(" cannot take this movie. It is saved in ") + folder + u'.';
}

// Reads "Copied clip.mp4.", then `kept`, then "It is in" and the folder, so "It" still has to make
// sense after the `kept` sentence.
QString copiedPost(const QString& fileName, const QString& kept, const QString& folder) {
    return QStringLiteral("Copied ") + fileName + QStringLiteral(". ") + kept + QStringLiteral(" It is in ") +
           folder + u'.' + notChanged;
}

QString chooseService(const QString& fileName, const QString& kept, const QString& folder) {
    return QStringLiteral("Choose a service. ") + fileName + QStringLiteral(" is in ") + folder +
           QStringLiteral(". ") + kept + notChanged;
}

QString openedIn(const QString& verb, const QString& fileName, const QString& appName, const QString& kept) {
    return verb + u' ' + fileName + QStringLiteral(" to ") + appName + QStringLiteral(". ") + kept +
           notChanged;
}

// The description is added as it stands, so it must bring its own punctuation.
QString didNotOpen(const QString& appName, const QString& description) {
    return appName + QStringLiteral(" did not open. ") + description;
}

QString notOnThisComputer(const QString& appName) {
    return appName + QStringLiteral(" is not on this computer. Remove it in Settings.");
}

QString alreadyThere(const QString& fileName) {
    return fileName + QStringLiteral(" is already there. Choose another name.");
}

} // namespace vantrel::ResultSentences
