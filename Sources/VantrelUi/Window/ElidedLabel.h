// A one-line label that ends with "…" when its text is wider than the label. text() keeps the whole text,
// so the accessibility name and the tooltip still read it all.
#pragma once

#include <QLabel>

namespace vantrel {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    // The text as drawn in the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantrel
