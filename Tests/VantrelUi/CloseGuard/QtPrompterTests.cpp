// The Qt prompter: buttons in order, the dismissed answer, and the forced suffix of a save panel.
#include <GuiApplication.h>

#include <VantrelUi/Shell/QtPrompter.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Runs `act` on the modal dialog once it is shown.
template <class Dialog> void whenShown(std::function<void(Dialog&)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(*dialog);
                return;
            }
    });
    timer->start();
}

} // namespace

TEST(QtPrompter, AnswersTheIndexOfTheChosenButton) {
    ASSERT_TRUE(guiapp::ensure(true));
    QtPrompter prompter;
    const Question question = Questions::close();
    whenShown<QMessageBox>([](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons())
            if (button->text() == "Don't Save")
                button->click();
    });
    EXPECT_EQ(prompter.ask(question), 1);

    whenShown<QMessageBox>([](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), "Halvorin");
        EXPECT_EQ(box.text(), "Save this project before closing?");
        EXPECT_EQ(box.informativeText(),
                  "The movie files stay where they are. Closing without saving forgets the cuts.");
        box.reject();
    });
    EXPECT_EQ(prompter.ask(question), 2) << "dismissed answers Cancel";
}

TEST(QtPrompter, ASavePanelForcesItsSuffix) {
    ASSERT_TRUE(guiapp::ensure(true));
    QtPrompter prompter;
    SavePanel panel = Panels::saveProject("Clip", QDir::tempPath());
    whenShown<QFileDialog>([](QFileDialog& dialog) {
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText("clip.mov");
        static_cast<QDialog&>(dialog).accept();
    });
    const auto path = prompter.chooseSave(panel);
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->endsWith("clip.mov.halvorin")) << path->toStdString();

    whenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(prompter.chooseSave(panel), std::nullopt);
}
