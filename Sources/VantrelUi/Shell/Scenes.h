// The application's windows other than player windows: the one properties window, the one settings window
// and a feedback window per kind. Each is made by a factory the application plugs in; a window is made once
// and brought forward on every later call.
#pragma once

#include <Vantrel/Feedback/FeedbackKind.h>
#include <VantrelUi/Window/PlayerWindow.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

namespace vantrel {

class Scenes {
public:
    Scenes();

    std::function<QWidget*()> makeProperties;           // 420 x 560, "Properties"
    std::function<QWidget*()> makeSettings;             // the settings window
    std::function<QWidget*(FeedbackKind)> makeFeedback; // 560 x 640, "Feedback"
    // Puts the transport row, the edit bar and the menu bar into a new player window.
    std::function<void(PlayerWindow&)> furnishPlayer;

    QWidget* openProperties();
    QWidget* openSettings();
    QWidget* openFeedback(FeedbackKind kind = FeedbackKind::bug);

    // A plain window saying what will show there, for windows whose real content is made elsewhere.
    static QWidget* placeholder(const QString& title, QSize size);

private:
    static QWidget* bringForward(QPointer<QWidget>& slot, const std::function<QWidget*()>& make);

    QPointer<QWidget> properties_;
    QPointer<QWidget> settings_;
    std::map<FeedbackKind, QPointer<QWidget>> feedback_;
};

} // namespace vantrel
