/*
 * Builds the About dialog and keeps at most one shared copy of it on screen. The dialog deletes
 * itself on closing, and showShared watches it through a guarded pointer, so the next call after a
 * close builds a new one.
 */
#include <VantrelUi/Shell/AboutBox.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace vantrel {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("About Halvorin"));
    // Closing deletes the object, so an AboutBox must be created with new, never on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);

    auto* icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto* name = new QLabel(QStringLiteral("Halvorin"));
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    name->setFont(bold);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);

    const QString version = QCoreApplication::applicationVersion();
    // With no application version set, the line is left out.
    if (!version.isEmpty()) {
        auto* versionLine = new QLabel(QStringLiteral("Version ") + version);
        versionLine->setAlignment(Qt::AlignCenter);
        layout->addWidget(versionLine);
    }

    auto* credit = new QLabel(credits());
    credit->setObjectName(QStringLiteral("credits"));
    QFont small = credit->font();
    small.setPixelSize(11);
    credit->setFont(small);
    credit->setAlignment(Qt::AlignCenter);
    credit->setForegroundRole(QPalette::WindowText);
    layout->addWidget(credit);
}

QString AboutBox::credits() {
    return QStringLiteral("Cut, copy, and paste for a movie.\nDravik Technologies, Tolvane.");
}

AboutBox* AboutBox::showShared() {
    // QPointer turns null when the dialog is destroyed; a plain static pointer would be left
    // dangling.
    static QPointer<AboutBox> box;
    if (!box)
        box = new AboutBox;
    box->show();
    box->raise();
    box->activateWindow();
    // Good only until the user closes the box, so callers should not keep it.
    return box;
}

} // namespace vantrel
