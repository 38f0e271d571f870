// The player window: stage, separator, status line and the controller area with its filmstrip. It owns its
// document for as long as it exists and is the one place where the document meets the window's widgets.
#pragma once

#include <Vantrel/Document/CloseGuard.h>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Feedback/FeedbackKind.h> // the kind a feedback window is for

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QDialog;

namespace vantrel {

class Bench;
class ControlFace;
class ElidedLabel;
class FilmGate;
class Filmstrip;
class KeyFilter;
class Stage;
class WenloLook;
class WindowHandle;

// The four sheets that bring in a new movie; each shows while its flag on the document is set.
enum class SheetKind { location, camera, screen, photos };

class PlayerWindow : public QMainWindow {
    Q_OBJECT
public:
    // Makes a sheet for a document, parented to the window; nothing when none can be made here. The window
    // shows it, and sets the document's flag back when it is closed.
    using SheetMaker = std::function<QDialog*(SheetKind, PlayerModel&, QWidget* parent)>;

    explicit PlayerWindow(Bench& bench, DocumentEnvironment environment = {}, WenloLook* look = nullptr,
                          QWidget* parent = nullptr);
    ~PlayerWindow() override;

    PlayerModel& model() { return *model_; }
    Stage& stage() const { return *stage_; }
    Filmstrip& filmstrip() const { return *filmstrip_; }
    WindowHandle& handle() const { return *handle_; }

    // The controller area's places for the transport row and the edit bar, above the filmstrip.
    void setTransportRow(QWidget* row);
    void setEditBar(QWidget* bar);
    QWidget* transportRow() const { return transportRow_; }
    QWidget* editBar() const { return editBar_; }

    // Opens more player windows when handed-over files wait; the shell sets it.
    std::function<void()> openAnotherWindow;
    // Makes the sheets; without it a raised flag is put back at once.
    static SheetMaker sheetMaker;

    // Takes the oldest waiting file when this window is empty, then asks for one more window while files
    // still wait and this document is the active one.
    void claimPending();
    bool emptyStageShown() const;

signals:
    // The window became the active one: its undo history is the one Edit's Undo follows.
    void activated();
    // A close went through: the window is parked or closed for good (not emitted when it stays).
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildStageArea();
    QWidget* buildStatusLine();
    QWidget* buildController();
    void wireFilmstrip();
    void refreshReel();
    void refreshStatus();
    void refreshBusy();
    void showProgress(double progress);
    void refreshLook();
    void refreshSheets();

    Bench& bench_;
    WenloLook& look_;
    PlayerModel* model_;
    WindowHandle* handle_;
    CloseGuard guard_;
    KeyFilter* keys_ = nullptr;

    Stage* stage_ = nullptr;
    QWidget* emptyStage_ = nullptr;
    FilmGate* filmGate_ = nullptr;
    QLabel* dropText_ = nullptr;
    QLabel* pullText_ = nullptr;
    QWidget* separator_ = nullptr;
    ElidedLabel* statusText_ = nullptr;
    QProgressBar* progress_ = nullptr;
    ControlFace* stop_ = nullptr;
    QLabel* brandMark_ = nullptr;
    QBoxLayout* controllerLayout_ = nullptr;
    QWidget* transportRow_ = nullptr;
    QWidget* editBar_ = nullptr;
    Filmstrip* filmstrip_ = nullptr;
    QPointer<QDialog> sheets_[4];
};

} // namespace vantrel
