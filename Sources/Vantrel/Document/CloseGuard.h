// The document's side of closing a player window: ask the close question, then park a window that loses
// nothing, close for good one whose cuts were given up (or while quitting), or keep it open.
#pragma once

#include <QPointer>

#include <functional>

namespace vantrel {

class Bench;
class DocumentWindow;
class PlayerModel;

class CloseGuard {
public:
    explicit CloseGuard(PlayerModel* model = nullptr, Bench* bench = nullptr);

    // True: the window may close for good. False: it stays, shown (cancelled) or parked (hidden, listed on
    // the bench). The window calls this from its close event and accepts the event only on true.
    bool windowShouldClose(DocumentWindow* window);
    // The window really closes: the bench forgets its document.
    void windowWillClose();

    QPointer<PlayerModel> model;
    // What the window did on close before the guard stood in front of it; called once for a window whose
    // cuts were given up. A close it asks for meanwhile is let through.
    std::function<void()> wrapped;
    bool releasing = false;

private:
    Bench& bench() const;

    QPointer<Bench> bench_;
};

} // namespace vantrel
