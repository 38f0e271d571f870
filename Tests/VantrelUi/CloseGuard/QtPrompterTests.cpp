// The Qt prompter: buttons in order, the dismissed answer, and the forced suffix of a save panel.
#include <GuiApplication.h>

#include <VantrelUi/Shell/QtPrompter.h>

#include <QApplication>
#include <QDir>
#include <QFile>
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

TEST(QtPrompter, ASavePanelAsksAboutTheFileItWrites) {
    ASSERT_TRUE(guiapp::ensure(true));
    QtPrompter prompter;
    QDir folder(QDir::temp().filePath("qtprompter-replace"));
    folder.removeRecursively();
    ASSERT_TRUE(folder.mkpath("."));
    QFile(folder.filePath("clip.mov")).open(QIODevice::WriteOnly);
    const SavePanel panel = Panels::saveProject("Clip", folder.path());
    // Every question is noted and answered with `button`, or dismissed when it has no such button.
    QStringList asked;
    QString button;
    QTimer answerer;
    answerer.setInterval(20);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                asked << box->text();
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == button) {
                        b->click();
                        return;
                    }
                box->reject();
            }
    });
    answerer.start();
    // A panel still open after a few seconds is cancelled, so a wrong turn fails instead of hanging.
    QTimer rescue;
    rescue.setSingleShot(true);
    rescue.setInterval(5'000);
    QObject::connect(&rescue, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                dialog->reject();
    });
    const auto choose = [&] {
        rescue.start();
        auto chosen = prompter.chooseSave(panel);
        rescue.stop();
        return chosen;
    };
    // Types a name into the panel once it shows.
    const auto type = [](const QString& name) {
        whenShown<QFileDialog>([name](QFileDialog& dialog) {
            dialog.findChild<QLineEdit*>("fileNameEdit")->setText(name);
            static_cast<QDialog&>(dialog).accept();
        });
    };

    // Only the movie is there: the project goes beside it without a question.
    button = "Replace";
    type("clip.mov");
    EXPECT_EQ(choose(), folder.filePath("clip.mov.halvorin"));
    EXPECT_TRUE(asked.isEmpty()) << asked.join(" | ").toStdString();

    // The project is there too: the question names it; Cancel goes back to the panel.
    QFile(folder.filePath("clip.mov.halvorin")).open(QIODevice::WriteOnly);
    asked.clear();
    button = "Cancel";
    type("clip.mov");
    QTimer::singleShot(400, [&] { type("other"); });
    EXPECT_EQ(choose(), folder.filePath("other.halvorin"));
    EXPECT_EQ(asked, QStringList{"clip.mov.halvorin already exists."});

    asked.clear();
    button = "Replace";
    type("clip.mov");
    EXPECT_EQ(choose(), folder.filePath("clip.mov.halvorin"));
    EXPECT_EQ(asked, QStringList{"clip.mov.halvorin already exists."});
}
