// A one-line label that shortens its text when it is wider than the label. text() keeps the whole text, so
// the accessibility name still reads it all.
#pragma once

#include <QLabel>

class QFontMetrics;

namespace vantrel {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    // The text as drawn in the label's present width.
    QString shownText() const;
    // A sentence that fits `width`: its long words (file names, most often) lose their middles first, so the
    // words around them, the reason, stay whole; what is still too wide loses its middle.
    static QString fitted(const QString& text, const QFontMetrics& metrics, int width);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantrel
