/*
 * Draws one line of text that gives up the middles of its long words before anything else when the
 * label is too narrow. Each paint calls shownText, which runs fitted on the full text and the
 * current content width, so a resize needs no stored state and text() is never changed.
 */
#include <VantrelUi/Window/ElidedLabel.h>

#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

// Shorter words are the sentence's own, left whole.
constexpr qsizetype longWord = 12;
const QChar ellipsis(0x2026);

// The longest run of characters without a space that is long and not yet shortened: {start, length}.
std::pair<qsizetype, qsizetype> longestWord(const QString& text) {
    std::pair<qsizetype, qsizetype> longest{0, 0};
    qsizetype start = 0;
    // The extra step at i == size closes the last word, which has no space after it.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text.at(i).isSpace())
            continue;
        const QStringView word = QStringView(text).mid(start, i - start);
        // The strict comparison lets the first of two equally long words win.
        if (word.size() >= longWord && word.size() > longest.second && !word.contains(ellipsis))
            longest = {start, word.size()};
        start = i + 1;
    }
    return longest;
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString ElidedLabel::fitted(const QString& text, const QFontMetrics& metrics, int width) {
    QString shown = text;
    // Each pass leaves an ellipsis in one word, which longestWord then skips, so the loop runs out
    // of candidates and ends.
    while (metrics.horizontalAdvance(shown) > width) {
        const auto [start, length] = longestWord(shown);
        if (length == 0)
            return metrics.elidedText(shown, Qt::ElideMiddle, width);
        const QString word = shown.mid(start, length);
        // The word gives up exactly the excess: a 300 wide sentence in 240 leaves a 150 wide word
        // 90.
        const int keep = metrics.horizontalAdvance(word) - (metrics.horizontalAdvance(shown) - width);
        QString shortened = metrics.elidedText(word, Qt::ElideMiddle, std::max(0, keep));
        if (shortened.size() < 3)
            shortened = QString(word.front()) + ellipsis + word.back();
        shown.replace(start, length, shortened);
    }
    return shown;
}

QString ElidedLabel::shownText() const {
    return fitted(text(), fontMetrics(), contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

} // namespace vantrel
