/*
 * Keeps one window on the bench's active document. Data comes in through track, which picks the
 * model and listens to its changes, and refresh, which hands its facts to a PropertiesBody or
 * brings back the placeholder. Changes go the other way: the body's signals are passed on as the
 * window's own, and the handlers set up in follow apply them to the tracked model. That model's
 * next change signal then refreshes the body.
 */
#include <VantrelUi/Window/PropertiesWindow.h>

#include <VantrelUi/Window/KeyFilter.h>
#include <VantrelUi/Window/WindowDressing.h>

#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/PlayerModel.h>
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
    closeOnEscape(*this);
    auto* dressing = new WindowDressing(this);
    // Put at the bottom of the stacking order, so the placeholder and the bodies made later lie
    // above it.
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
    // The first widget added to a stacked layout becomes the current one, so the placeholder shows
    // until a document arrives.
    stack_->addWidget(placeholder_);
}

void PropertiesWindow::showDocument(const VantrelKit::Uuid& id, const PropertiesFacts& facts) {
    // The same document keeps its body and merely gets new facts; a new body is made for the first
    // document, after showNothing, or when the identifier differs.
    if (!body_ || shown_ != id) {
        if (body_) {
            stack_->removeWidget(body_);
            // Deferred, since a signal from this body may still be running further up the call
            // stack.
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

// Clearing body_ matters as much as removing the widget: showDocument tests it, and would
// otherwise go on using a body that is about to be deleted.
void PropertiesWindow::showNothing() {
    if (body_) {
        stack_->removeWidget(body_);
        body_->deleteLater();
        body_ = nullptr;
    }
    shown_.reset();
    stack_->setCurrentWidget(placeholder_);
}

// Filled by position, so the order must match the fields of PropertiesFacts. The two codecs have
// the same type, and swapping them would still compile.
PropertiesFacts PropertiesWindow::factsOf(const PlayerModel& model) {
    return {model.title(),       model.reel(),       model.frameRate(),
            model.pictureSize(), model.videoCodec(), model.audioCodec()};
}

void PropertiesWindow::follow(Bench& bench) {
    // The active document is asked for anew at each signal, so a switch to another one is noticed
    // here.
    connect(&bench, &Bench::tickChanged, this, [this, &bench] { track(bench.active()); });
    // Each change goes to the document shown when it was asked for; the document names the undo step.
    connect(this, &PropertiesWindow::videoToggled, this, [this](bool on) {
        if (model_)
            model_->setVideoEnabled(on);
    });
    connect(this, &PropertiesWindow::audioToggled, this, [this](bool on) {
        if (model_)
            model_->setAudioEnabled(on);
    });
    connect(this, &PropertiesWindow::jumpRequested, this, [this](VantrelKit::Micros at) {
        if (model_)
            model_->jump(at);
    });
    connect(this, &PropertiesWindow::renameRequested, this,
            [this](const VantrelKit::Uuid& id, const QString& name) {
                if (model_)
                    model_->renameMark(id, name);
            });
    connect(this, &PropertiesWindow::removeRequested, this, [this](const VantrelKit::Uuid& id) {
        if (model_)
            model_->removeMark(id);
    });
    // Shows the document that is active already, without waiting for the bench's first signal.
    track(bench.active());
}

void PropertiesWindow::track(PlayerModel* model) {
    if (model != model_) {
        // Without this, changes to a document no longer tracked would go on refreshing the window.
        for (const auto& c : watching_)
            disconnect(c);
        watching_.clear();
        model_ = model;
        if (model) {
            // What the description shows; playback ticks are not among them.
            watching_ << connect(model, &PlayerModel::reelChanged, this, &PropertiesWindow::refresh)
                      << connect(model, &PlayerModel::titleChanged, this, &PropertiesWindow::refresh)
                      << connect(model, &PlayerModel::movieChanged, this, &PropertiesWindow::refresh)
                      << connect(model, &QObject::destroyed, this, [this] { track(nullptr); });
        }
    }
    // Runs for an unchanged model too. When a model is destroyed, the QPointer already reads null
    // by the time its signal arrives, so track(nullptr) finds no difference above and this call is
    // what brings the placeholder back. The old connection handles are then dropped when the next
    // model is tracked.
    refresh();
}

void PropertiesWindow::refresh() {
    if (model_)
        showDocument(model_->id(), factsOf(*model_));
    else
        showNothing();
}

} // namespace vantrel
