/*
 * Builds a player window around one document and keeps the two in step. The stage, status line and
 * controller are stacked in a column, and document signals run small refresh methods that bring
 * the view up to date. Film strip gestures, bare keys, drops and the Stop button go the other way,
 * as calls on the document. Raised sheet flags become dialogs, and a dialog's end lowers its flag.
 * Showing and activating the window report its document to the bench, where waiting files are
 * claimed, and closing either ends the window, parks it hidden or is refused.
 */
#include <VantrelUi/Window/PlayerWindow.h>

#include <Vantrel/Document/Bench.h>
#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>
#include <VantrelUi/Window/ControlFace.h>
#include <VantrelUi/Window/ElidedLabel.h>
#include <VantrelUi/Window/FilmGate.h>
#include <VantrelUi/Window/Filmstrip.h>
#include <VantrelUi/Window/KeyFilter.h>
#include <VantrelUi/Window/Stage.h>
#include <VantrelUi/Window/WindowDressing.h>
#include <VantrelUi/Window/WindowHandle.h>

#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

namespace vantrel {

// One maker serves all windows. While it is empty, before the shell assigns it, refreshSheets()
// lowers a raised flag instead of opening a sheet.
PlayerWindow::SheetMaker PlayerWindow::sheetMaker;

namespace {

QColor faded(QColor c, qreal alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

void setTextColor(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// Delete and Backspace delete the selection, as the Edit menu's Delete does; as bare keys they are the
// window's, so a text field keeps them.
bool deletesSelection(const QKeyEvent& event) {
    // The keypad flag is masked out, so the keypad's Delete counts; Shift+Delete or Ctrl+Backspace
    // keeps a modifier and does not.
    return (event.key() == Qt::Key_Delete || event.key() == Qt::Key_Backspace) &&
           (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void fill(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
}

} // namespace

// guard_ is built from model_, and members are initialised in declaration order, so model_ has to
// stay declared before guard_. The model is a child of the window and goes with it.
PlayerWindow::PlayerWindow(Bench& bench, DocumentEnvironment environment, WenloLook* look, QWidget* parent)
    : QMainWindow(parent), bench_(bench), look_(look ? *look : WenloLook::shared()),
      model_(new PlayerModel(std::move(environment), this)), handle_(new WindowHandle(*this)),
      guard_(model_, &bench) {
    setObjectName(QStringLiteral("player"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    setMinimumSize(800, 720);
    model_->setWindow(handle_);
    model_->setBench(&bench_);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildStageArea(), 1);
    separator_ = new QWidget;
    separator_->setObjectName(QStringLiteral("separator"));
    separator_->setFixedHeight(1);
    column->addWidget(separator_);
    column->addWidget(buildStatusLine());
    column->addWidget(buildController());
    setCentralWidget(content);
    new WindowDressing(content);
    fill(this, Theme::floor());

    // Bare keys go to the document, before menus and focused controls.
    keys_ = new KeyFilter(
        this,
        [this](const QKeyEvent& e) {
            // Both functions given to the filter use deletesSelection(), so they agree on the two
            // delete keys. Such a key counts as handled even when nothing is selected.
            if (!deletesSelection(e))
                return model_->handle(e);
            model_->deleteSelection();
            return true;
        },
        [](const QKeyEvent& e) { return deletesSelection(e) || PlayerModel::isDocumentKey(e); });

    connect(model_, &PlayerModel::titleChanged, this, [this] { setWindowTitle(model_->title()); });
    connect(model_, &PlayerModel::reelChanged, this, &PlayerWindow::refreshReel);
    connect(model_, &PlayerModel::remoteChanged, this, &PlayerWindow::refreshReel);
    // Playing moves the playhead often, so this path updates the strip alone and leaves the empty
    // stage and stream flag to refreshReel().
    connect(model_, &PlayerModel::playheadChanged, this, [this] { filmstrip_->setReel(model_->reel()); });
    connect(model_, &PlayerModel::statusTextChanged, this, &PlayerWindow::refreshStatus);
    connect(model_, &PlayerModel::busyChanged, this, &PlayerWindow::refreshBusy);
    connect(model_, &PlayerModel::progressChanged, this, &PlayerWindow::showProgress);
    connect(model_, &PlayerModel::sheetsChanged, this, &PlayerWindow::refreshSheets);
    connect(&look_, &WenloLook::styleChanged, this, &PlayerWindow::refreshLook);
    // Files handed over while this document is the active one.
    connect(&bench_, &Bench::pendingAdded, this, [this] {
        if (bench_.active() == model_)
            claimPending();
    });
    wireFilmstrip();

    // Signals tell only of later changes, so the first state is read here, once all the widgets
    // the refresh methods use exist.
    setWindowTitle(model_->title());
    refreshReel();
    refreshStatus();
    refreshBusy();
    refreshLook();
}

PlayerWindow::~PlayerWindow() {
    // The filter goes first: no key may reach a document that is being taken apart.
    delete keys_;
    keys_ = nullptr;
}

QWidget* PlayerWindow::buildStageArea() {
    auto* area = new QWidget;
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    stage_ = new Stage;
    stage_->setPlayer(&model_->player());
    // A parked document lets its player go and makes a new one.
    connect(model_, &PlayerModel::playerChanged, stage_, [this] { stage_->setPlayer(&model_->player()); });
    // The stage holds the keyboard focus at first and takes it back when clicked: there Space and the
    // arrows are the document's; Tab walks on to the buttons.
    stage_->setFocusPolicy(Qt::StrongFocus);
    stage_->setFocus();
    grid->addWidget(stage_, 0, 0);

    emptyStage_ = new QWidget;
    emptyStage_->setObjectName(QStringLiteral("emptyStage"));
    emptyStage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyStage_->setAccessibleName(QStringLiteral("Drop a movie here, or use Pull."));
    auto* stack = new QVBoxLayout(emptyStage_);
    stack->setSpacing(16);
    stack->addStretch(1);
    filmGate_ = new FilmGate;
    stack->addWidget(filmGate_, 0, Qt::AlignHCenter);
    dropText_ = new QLabel(QStringLiteral("Drop a movie here"));
    QFont drop = dropText_->font();
    drop.setPixelSize(18);
    drop.setWeight(QFont::Medium);
    dropText_->setFont(drop);
    stack->addWidget(dropText_, 0, Qt::AlignHCenter);
    pullText_ = new QLabel(QStringLiteral("Or use Pull."));
    setTextColor(pullText_, Theme::dim());
    stack->addWidget(pullText_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    // Same cell as the stage and added after it, so the invitation lies on top; being transparent
    // to the mouse, it lets clicks through to the stage.
    grid->addWidget(emptyStage_, 0, 0);
    return area;
}

QWidget* PlayerWindow::buildStatusLine() {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("statusLine"));
    line->setFixedHeight(48);
    fill(line, Theme::floor());
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    // One line: a sentence longer than the line ends in "…".
    statusText_ = new ElidedLabel;
    statusText_->setObjectName(QStringLiteral("statusText"));
    // The text's own width is ignored; otherwise a long sentence could raise the window's minimum
    // width.
    statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(statusText_, 1);

    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(120);
    row->addWidget(progress_);

    stop_ = new ControlFace(Qt::Horizontal, nullptr, &look_);
    stop_->setObjectName(QStringLiteral("stop"));
    stop_->addContent(new FaceSymbol(QStringLiteral("stop.fill"), 14));
    auto* stopText = new QLabel(QStringLiteral("Stop"));
    stop_->addContent(stopText);
    stop_->setToolTip(QStringLiteral("Stop"));
    stop_->setAccessibleName(QStringLiteral("Stop"));
    connect(stop_, &QAbstractButton::clicked, this, [this] { model_->stopExport(); });
    // A face of its own height, centred in the line.
    row->addWidget(stop_, 0, Qt::AlignVCenter);

    const QImage& mark = WenloMark::image();
    // An image that is missing or a single unit high is taken as no mark, and the line then ends
    // without one.
    if (mark.deviceIndependentSize().height() > 1) {
        brandMark_ = new QLabel;
        brandMark_->setObjectName(QStringLiteral("brandMark"));
        brandMark_->setAccessibleName(QStringLiteral("DT"));
        const QSize shown = WenloMark::shownSize(mark.size());
        const qreal ratio = devicePixelRatioF();
        // Scaled in device pixels and then labelled with the ratio: a mark shown at 40 by 20 on a
        // ratio of 2 is made 80 by 40 and stays sharp at 40 by 20.
        QPixmap pixmap =
            QPixmap::fromImage(mark.scaled(shown * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        brandMark_->setPixmap(pixmap);
        brandMark_->setFixedHeight(WenloMark::height);
        row->addWidget(brandMark_);
    }
    return line;
}

QWidget* PlayerWindow::buildController() {
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("controller"));
    fill(area, Theme::well());
    controllerLayout_ = new QVBoxLayout(area);
    controllerLayout_->setContentsMargins(12, 8, 12, 8);
    controllerLayout_->setSpacing(6);
    filmstrip_ = new Filmstrip(nullptr, &look_);
    controllerLayout_->addWidget(filmstrip_);
    return area;
}

void PlayerWindow::setTransportRow(QWidget* row) {
    // Deleting the old row also takes it out of the layout. The new one goes first, so an edit bar
    // already there moves down and the order stays row, bar, film strip.
    delete transportRow_;
    transportRow_ = row;
    if (row)
        controllerLayout_->insertWidget(0, row);
}

void PlayerWindow::setEditBar(QWidget* bar) {
    delete editBar_;
    editBar_ = bar;
    // Index 1 puts the bar below a transport row, index 0 at the top when there is none yet; a row
    // set later still lands above it.
    if (bar)
        controllerLayout_->insertWidget(transportRow_ ? 1 : 0, bar);
}

void PlayerWindow::wireFilmstrip() {
    // Gestures go to the document, and the strip's reel comes back through refreshReel(). Previews
    // arrive separately from commits, so the document can tell a drag in progress from its end.
    auto* strip = filmstrip_;
    auto* model = model_;
    connect(strip, &Filmstrip::scrubbingChanged, model, &PlayerModel::setScrubbing);
    connect(strip, &Filmstrip::pauseRequested, model, &PlayerModel::pause);
    connect(strip, &Filmstrip::playheadPreviewed, model, &PlayerModel::previewPlayhead);
    connect(strip, &Filmstrip::selectionPreviewed, model, &PlayerModel::previewSelection);
    connect(strip, &Filmstrip::committed, model, &PlayerModel::commit);
    connect(strip, &Filmstrip::jumped, model, &PlayerModel::jump);
    connect(strip, &Filmstrip::reelAssigned, model, &PlayerModel::setReel);
    connect(model, &PlayerModel::framesChanged, strip, [strip, model] {
        strip->setFrames(std::vector<FilmFrame>(model->frames().begin(), model->frames().end()));
    });
    connect(model, &PlayerModel::peaksChanged, strip, [strip, model] {
        strip->setPeaks(model->peaks());
        strip->setBeats(model->beats());
    });
}

bool PlayerWindow::emptyStageShown() const {
    // isVisible() would be false until the window itself is shown; isHidden() reports only the
    // choice made by refreshReel().
    return !emptyStage_->isHidden();
}

void PlayerWindow::refreshReel() {
    filmstrip_->setReel(model_->reel());
    filmstrip_->setRemote(model_->remote());
    // A stream keeps the invitation away even when its reel has no duration; only an empty, local
    // document shows it.
    emptyStage_->setHidden(model_->reel().duration() != 0 || model_->remote());
}

void PlayerWindow::refreshStatus() {
    statusText_->setText(model_->statusText());
    // A sentence the line shortens is read whole from its tooltip.
    statusText_->setToolTip(model_->statusText());
    setTextColor(statusText_, model_->problem() ? Theme::fail() : Theme::dim());
}

void PlayerWindow::refreshBusy() {
    const bool busy = model_->busy();
    progress_->setVisible(busy);
    stop_->setVisible(busy);
    // Read again so that a newly shown bar starts from the present value, not from where the last
    // job left it.
    showProgress(model_->progress());
}

void PlayerWindow::showProgress(double progress) {
    // The bar counts in thousandths: 0.4567 becomes 457, and a value outside 0 to 1 is held at the
    // nearer end.
    progress_->setValue(int(std::lround(std::clamp(progress, 0.0, 1.0) * 1000)));
    // The bar repaints by itself only after a change of a whole style chunk (9 of its 120 pixels): a slow
    // export would show nothing for seconds, then leap.
    progress_->update();
}

void PlayerWindow::refreshLook() {
    const QColor play = look_.play();
    filmGate_->setColors(wenloColor(look_.style().color(WenloPart::buttons)), play);
    setTextColor(dropText_, play);
    fill(separator_, faded(play, 0.85));
}

void PlayerWindow::refreshSheets() {
    // The order must follow the numbers of SheetKind, because the loop index is cast to it and
    // also picks the entry in sheets_. Reading all four first keeps one pass on one set of flags
    // even if lowering a flag changes the document.
    const bool flags[4] = {model_->showLocation(), model_->showCamera(), model_->showScreen(),
                           model_->showPhotos()};
    auto putBack = [this](int kind) {
        switch (SheetKind(kind)) {
        case SheetKind::location:
            model_->setShowLocation(false);
            break;
        case SheetKind::camera:
            model_->setShowCamera(false);
            break;
        case SheetKind::screen:
            model_->setShowScreen(false);
            break;
        case SheetKind::photos:
            model_->setShowPhotos(false);
            break;
        }
    };
    for (int kind = 0; kind < 4; ++kind) {
        QPointer<QDialog>& sheet = sheets_[kind];
        if (flags[kind] && !sheet) {
            QDialog* made = sheetMaker ? sheetMaker(SheetKind(kind), *model_, this) : nullptr;
            if (!made) {
                putBack(kind);
                continue;
            }
            sheet = made;
            made->setAttribute(Qt::WA_DeleteOnClose);
            // Accepted or rejected, the end of the sheet lowers the flag. Connected before open(),
            // which shows the sheet window-modal and returns at once.
            connect(made, &QDialog::finished, this, [putBack, kind] { putBack(kind); });
            made->open();
        } else if (!flags[kind] && sheet) {
            // Forgotten at once rather than when deleted: a flag raised again before then makes a new sheet,
            // and the leaving one's end no longer lowers it.
            QDialog* leaving = sheet;
            sheet = nullptr;
            disconnect(leaving, &QDialog::finished, this, nullptr);
            leaving->close();
        }
    }
}

void PlayerWindow::claimPending() {
    // An empty, untouched document that is not already opening something takes one waiting file.
    // With two waiting, one opens here and the other makes the active window ask for another
    // window, which claims in its own showEvent().
    if (model_->reel().duration() == 0 && !model_->dirty() && !model_->isOpening()) {
        if (const auto path = bench_.takePending())
            model_->open(*path);
    }
    if (bench_.active() == model_ && !bench_.pending().isEmpty() && openAnotherWindow)
        openAnotherWindow();
}

void PlayerWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // However a parked window comes back, its movie does too.
    model_->takeMediaBack();
    model_->setBench(&bench_);
    bench_.note(*model_);
    claimPending();
}

void PlayerWindow::changeEvent(QEvent* event) {
    // The focused window's document is the one the menus act on.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible()) {
        // Losing activation sends the same event, so isActiveWindow() lets through only the gain.
        bench_.noteActivated(*model_);
        bench_.note(*model_);
        emit activated();
    }
    QMainWindow::changeEvent(event);
}

void PlayerWindow::closeEvent(QCloseEvent* event) {
    // The guard has three outcomes. True ends the window, and WA_DeleteOnClose then deletes it.
    // False with the window hidden means it was parked; false with it still visible means the
    // close was refused, and closed() is not emitted.
    if (guard_.windowShouldClose(handle_)) {
        guard_.windowWillClose();
        event->accept();
        emit closed();
    } else {
        event->ignore();
        if (isHidden()) { // parked
            // The native window and its backing store (the window's size in pixels) go as well, once this
            // event is over; showing the window again makes new ones.
            QTimer::singleShot(0, this, [this] {
                // Tested again because the window may have been shown between the close and this
                // call.
                if (isHidden())
                    destroy();
            });
            emit closed();
        }
    }
}

void PlayerWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void PlayerWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    // One at a time, in the order dropped: the document waits for each to finish before the next.
    for (const QUrl& url : urls)
        model_->receiveDrop({url});
    event->acceptProposedAction();
}

} // namespace vantrel
