// One undo step of a player window: the whole reel to put back, the command's name, and what to do with the
// shared clipboard. Undo and redo are the same swap, so redo brings back the reel as it was at the undo.
#pragma once

#include <Vantrel/Document/PlayerModel.h>

#include <QPointer>
#include <QUndoCommand>

namespace vantrel {

class ReelStep : public QUndoCommand {
public:
    // Pushed after the edit is applied: the first redo, which push() runs, does nothing.
    ReelStep(PlayerModel& model, const QString& name, VantrelKit::Reel other, ClipboardUndo clipboard);

    void undo() override;
    void redo() override;

private:
    void swap();

    QPointer<PlayerModel> model_;
    VantrelKit::Reel other_;
    ClipboardUndo clipboard_;
    bool armed_ = false;
    bool showing_ = true; // the document shows this step's result
};

} // namespace vantrel
