/*
 * Shows a title and a row of mutually exclusive buttons. The button group holds the state: its ids
 * are the positions in the list of choices, and both current() and the chosen signal report them.
 * User clicks are announced, while setCurrent() changes the display silently.
 */
#include <VantrelUi/Settings/SegmentedControl.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>

namespace vantrel {

namespace {

// One choice: the chosen one is filled with the window's tint, so it reads at a glance on the dark floor.
class Segment : public QAbstractButton {
public:
    Segment(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setCheckable(true);
        // Focus comes by keyboard, so a mouse click does not bring up the dotted focus frame.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override {
        const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
        return {text.width() + 16, text.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        // The half pixel inset centres the one pixel outline on whole pixels and keeps it inside
        // the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(pal.color(QPalette::Mid), 1));
        p.setBrush(isChecked() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Button));
        p.drawRoundedRect(box, 3, 3);
        if (hasFocus()) {
            p.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 2, 2);
        }
        p.setPen(isChecked() ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::ButtonText));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

SegmentedControl::SegmentedControl(const QString& title, const QStringList& choices, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), group_(new QButtonGroup(this)) {
    title_->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(title_);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (int i = 0; i < choices.size(); ++i) {
        auto* button = new Segment(choices[i], this);
        // The explicit id makes the group speak in list positions; without it Qt would assign
        // negative ids.
        group_->addButton(button, i);
        segments->addWidget(button);
    }
    row->addLayout(segments);
    row->addStretch(1);
    group_->setExclusive(true);
    // idClicked follows clicks and not setChecked(). Clicking the segment that is already chosen
    // announces it again.
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedControl::chosen);
}

QString SegmentedControl::title() const {
    return title_->text();
}

// Gives -1 while no segment is checked, which is the state after construction.
int SegmentedControl::current() const {
    return group_->checkedId();
}

// An index without a button leaves the current choice as it is.
void SegmentedControl::setCurrent(int index) {
    const QSignalBlocker blocker(group_);
    if (QAbstractButton* b = group_->button(index))
        b->setChecked(true);
}

QAbstractButton* SegmentedControl::button(int index) const {
    return group_->button(index);
}

} // namespace vantrel
