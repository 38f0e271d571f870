// A titled row of exclusive choices, one pressed at a time.
#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;

namespace vantrel {

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const QString& title, const QStringList& choices, QWidget* parent = nullptr);

    QString title() const;
    int current() const;
    // Shows a choice without announcing it.
    void setCurrent(int index);
    QAbstractButton* button(int index) const;

signals:
    void chosen(int index);

private:
    QLabel* title_;
    QButtonGroup* group_;
};

} // namespace vantrel
