// The About box: the application's name, version and two lines of credits.
#pragma once

#include <QDialog>

namespace vantrel {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
    // Shows the one About box, bringing it forward when it is already open.
    static AboutBox* showShared();
    static QString credits(); // the two lines, separated by a line break
};

} // namespace vantrel
