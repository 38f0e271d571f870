/*
 * Decides whether a player window really closes, stays shown after a cancel, or is paused, hidden
 * and listed on the bench.
 */
#include <Vantrel/Document/CloseGuard.h>

#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/PlayerModel.h>

namespace vantrel {

CloseGuard::CloseGuard(PlayerModel* model, Bench* bench) : model(model), bench_(bench) {}

Bench& CloseGuard::bench() const {
    return bench_ ? *bench_ : Bench::shared();
}

bool CloseGuard::windowShouldClose(DocumentWindow* window) {
    if (releasing)
        return true;
    if (model) {
        switch (model->confirmClose()) {
        case CloseAnswer::cancel:
            // Cancelling one window calls off the whole quit, so later closes park their windows
            // again.
            PlayerReopen::terminating = false;
            return false;
        case CloseAnswer::discarded:
            // The weak pointer is tested again because the model may have gone while the question
            // was open.
            if (model)
                bench().drop(*model);
            releasing = true;
            if (wrapped)
                wrapped();
            releasing = false;
            return true;
        case CloseAnswer::proceed:
            break;
        }
    }
    if (PlayerReopen::terminating) {
        if (model)
            bench().drop(*model);
        return true;
    }
    if (model)
        model->pause();
    if (window)
        window->park();
    // Shelved after the window is hidden, so the bench never picks it as shown.
    if (model)
        bench().shelve(*model);
    return false;
}

void CloseGuard::windowWillClose() {
    if (model)
        bench().drop(*model);
}

} // namespace vantrel
