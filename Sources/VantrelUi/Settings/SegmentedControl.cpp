#include <VantrelUi/Settings/SegmentedControl.h>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

namespace vantrel {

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
        auto* button = new QToolButton(this);
        button->setText(choices[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        group_->addButton(button, i);
        segments->addWidget(button);
    }
    row->addLayout(segments);
    row->addStretch(1);
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedControl::chosen);
}

QString SegmentedControl::title() const {
    return title_->text();
}

int SegmentedControl::current() const {
    return group_->checkedId();
}

void SegmentedControl::setCurrent(int index) {
    const QSignalBlocker blocker(group_);
    if (QAbstractButton* b = group_->button(index))
        b->setChecked(true);
}

QAbstractButton* SegmentedControl::button(int index) const {
    return group_->button(index);
}

} // namespace vantrel
