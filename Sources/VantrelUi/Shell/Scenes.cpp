/*
 * Opens the application's secondary windows, keeping one slot for each. Every open call passes its
 * slot and factory to bringForward, which makes a window only when the slot is empty, then shows,
 * raises and activates it. The slots are guarded pointers, so a placeholder, which deletes itself
 * when closed, empties its slot and is made anew next time.
 */
#include <VantrelUi/Shell/Scenes.h>

#include <VantrelUi/Window/ScreenFit.h>

#include <QLabel>
#include <QVBoxLayout>

namespace vantrel {

Scenes::Scenes()
    : makeProperties([] {
          return placeholder(QStringLiteral("Properties"), {420, 560});
      }),
      makeSettings([] {
          return placeholder(QStringLiteral("Settings"), {560, 480});
      }),
      makeFeedback([](FeedbackKind) {
          return placeholder(QStringLiteral("Feedback"), {560, 640});
      }) {}

QWidget* Scenes::placeholder(const QString& title, QSize size) {
    auto* window = new QWidget;
    window->setObjectName(title.toLower());
    window->setWindowTitle(title);
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(window);
    auto* label = new QLabel(title);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    window->resize(size);
    return window;
}

QWidget* Scenes::bringForward(QPointer<QWidget>& slot, const std::function<QWidget*()>& make) {
    if (!slot && make) {
        slot = make();
        // Only a new window is placed, so one already open stays where the user put it.
        if (slot)
            ScreenFit::open(*slot, slot->size());
    }
    if (!slot)
        return nullptr;
    if (slot->isMinimized())
        slot->showNormal();
    else
        slot->show();
    slot->raise();
    slot->activateWindow();
    return slot;
}

QWidget* Scenes::openProperties() {
    return bringForward(properties_, makeProperties);
}

QWidget* Scenes::openSettings() {
    return bringForward(settings_, makeSettings);
}

QWidget* Scenes::openFeedback(FeedbackKind kind) {
    // The wrapper is never empty itself, so it tests makeFeedback before calling it.
    return bringForward(feedback_[kind],
                        [this, kind] { return makeFeedback ? makeFeedback(kind) : nullptr; });
}

} // namespace vantrel
