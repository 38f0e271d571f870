#include <VantrelUi/Window/PropertiesWindow.h>
#include <VantrelUi/Window/WindowDressing.h>

#include <Vantrel/Look/Theme.h>

#include <QLabel>
#include <QStackedLayout>

namespace vantrel {

PropertiesWindow::PropertiesWindow(WenloLook& look, QWidget* parent)
    : QWidget(parent, Qt::Window), look_(look) {
    setWindowTitle(tr("Properties"));
    setObjectName(QStringLiteral("properties"));
    setMinimumSize(380, 420);
    resize(420, 560);
    auto* dressing = new WindowDressing(this);
    dressing->lower();
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    placeholder_ = new QLabel(tr("Open a movie to see it here."), this);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setAutoFillBackground(true);
    QPalette p = placeholder_->palette();
    p.setColor(QPalette::WindowText, Theme::dim());
    p.setColor(QPalette::Window, Theme::floor());
    placeholder_->setPalette(p);
    stack_->addWidget(placeholder_);
}

void PropertiesWindow::showDocument(const VantrelKit::Uuid& id, const PropertiesFacts& facts) {
    if (!body_ || shown_ != id) {
        if (body_) {
            stack_->removeWidget(body_);
            body_->deleteLater();
        }
        body_ = new PropertiesBody(look_, this);
        connect(body_, &PropertiesBody::videoToggled, this, &PropertiesWindow::videoToggled);
        connect(body_, &PropertiesBody::audioToggled, this, &PropertiesWindow::audioToggled);
        connect(body_, &PropertiesBody::jumpRequested, this, &PropertiesWindow::jumpRequested);
        connect(body_, &PropertiesBody::renameRequested, this, &PropertiesWindow::renameRequested);
        connect(body_, &PropertiesBody::removeRequested, this, &PropertiesWindow::removeRequested);
        stack_->addWidget(body_);
        shown_ = id;
    }
    body_->setFacts(facts);
    stack_->setCurrentWidget(body_);
}

void PropertiesWindow::showNothing() {
    if (body_) {
        stack_->removeWidget(body_);
        body_->deleteLater();
        body_ = nullptr;
    }
    shown_.reset();
    stack_->setCurrentWidget(placeholder_);
}

} // namespace vantrel
