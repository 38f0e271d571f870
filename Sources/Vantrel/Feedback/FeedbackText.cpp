/*
 * Trimming works on single QChars, through one helper that takes the test for what to drop, while
 * counting and cutting work on grapheme clusters. A result of characters() is therefore no index
 * into the string.
 */
#include <Vantrel/Feedback/FeedbackText.h>

#include <QTextBoundaryFinder>

namespace vantrel::FeedbackText {

namespace {

template <class Drop> QString trimmed(const QString& text, Drop drop) {
    qsizetype start = 0, end = text.size();
    while (start < end && drop(text[start]))
        ++start;
    while (end > start && drop(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString trimmedHorizontal(const QString& text) {
    return trimmed(text, [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

QString trimmedWhitespace(const QString& text) {
    return trimmed(text, [](QChar c) { return c.isSpace(); });
}

qsizetype characters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary() gives -1 past the end, so empty text counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString firstCharacters(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // Fewer clusters than asked for: the whole text fits. A count of zero or less skips the
        // loop and gives an empty string.
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

} // namespace vantrel::FeedbackText
