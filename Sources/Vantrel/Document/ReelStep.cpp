#include <Vantrel/Document/ReelStep.h>

namespace vantrel {

ReelStep::ReelStep(PlayerModel& model, const QString& name, VantrelKit::Reel other, ClipboardUndo clipboard)
    : QUndoCommand(name), model_(&model), other_(std::move(other)), clipboard_(std::move(clipboard)) {}

// While a stream is open the step does nothing and remembers that, so its redo or undo later stays in step
// with the history.
void ReelStep::undo() {
    if (!showing_ || !model_ || model_->remote())
        return;
    swap();
    showing_ = false;
}

void ReelStep::redo() {
    if (!armed_) {
        armed_ = true;
        return;
    }
    if (showing_ || !model_ || model_->remote())
        return;
    swap();
    showing_ = true;
}

void ReelStep::swap() {
    const VantrelKit::Reel now = model_->reel();
    model_->performStep(other_, clipboard_);
    other_ = now;
}

} // namespace vantrel
