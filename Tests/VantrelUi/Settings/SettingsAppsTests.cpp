/*
 * Drives the Apps and Socials pages and the file chooser through real widgets, then checks the
 * settings object and the stored file behind them. The lists hold paths to desktop entries, so the
 * tests write such files next to a fresh store path. A queue of scripted answers takes the
 * chooser's place in the list test, while the last test opens the real dialog and answers it from
 * a timer. Rows are found again by the id of their app, which has to be read while the app is
 * still listed.
 */
#include "SettingsFixture.h"

#include <VantrelUi/Settings/AppChooser.h>
#include <VantrelUi/Settings/AppListView.h>
#include <VantrelUi/Settings/AppsPage.h>
#include <VantrelUi/Settings/SocialsPage.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace settingsfixture;

namespace {

// The header lines are fixed, so body carries the remaining keys, each ended by a newline. The
// temporary QTextStream flushes at the end of its statement and the file closes on return, so
// callers get the path of a complete file.
QString writeEntry(const QString& fileName, const QString& body) {
    const QString path = QFileInfo(prefsfixture::freshStorePath()).absolutePath() + "/" + fileName;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QTextStream(&f) << "[Desktop Entry]\nType=Application\n" << body;
    return path;
}

AppListView* pushList(Window& w) {
    return static_cast<AppsPage*>(w.page(SettingsPage::apps))->list();
}
AppListView* postList(Window& w) {
    return static_cast<SocialsPage*>(w.page(SettingsPage::socials))->list();
}

// Follows the list's own order, so the tests check order as well as content. An app without a row
// is skipped, which makes the result shorter instead of dereferencing null.
QStringList rowNames(AppListView* list) {
    QStringList names;
    for (const ConnectedApp& app : list->apps())
        if (QWidget* row = list->row(app.id))
            names << row->findChild<QLabel*>("name")->text();
    return names;
}

} // namespace

TEST(SettingsApps, AddingAndRemovingKeepsToItsOwnList) {
    Window w;
    const QString player = writeEntry("org.example.Player.desktop", "Name=Player\nExec=player %f\n");
    const QString cutter = writeEntry("cutter.desktop", "Name=Cutter\nExec=cutter\n");
    // One queue serves both lists, so the order of clicks matters: the first three answers go to
    // Push (new, duplicate, cancelled) and the fourth to Post. An empty string counts as a cancel,
    // also once the queue has run out.
    QStringList answers = {player, player, QString(), cutter};
    w.window->setAppChooser([&](QWidget*) { return answers.isEmpty() ? QString() : answers.takeFirst(); });

    AppListView* push = pushList(w);
    AppListView* post = postList(w);
    EXPECT_FALSE(push->none()->isHidden());
    push->addButton()->click();
    EXPECT_TRUE(push->none()->isHidden());
    EXPECT_EQ(rowNames(push), QStringList{"Player"});
    push->addButton()->click(); // already listed: nothing added
    push->addButton()->click(); // cancelled
    EXPECT_EQ(w.wenlo->pushApps().size(), 1);
    EXPECT_TRUE(w.wenlo->postApps().isEmpty());

    post->addButton()->click();
    EXPECT_EQ(rowNames(post), QStringList{"Cutter"});
    // The same application may sit in both lists; Remove takes it from its own list only.
    w.wenlo->addApp(WenloSettings::AppList::post, player);
    EXPECT_EQ(rowNames(post), (QStringList{"Cutter", "Player"}));
    const QUuid pushedPlayer = w.wenlo->pushApps().first().id;
    push->row(pushedPlayer)->findChild<QPushButton*>("remove")->click();
    QCoreApplication::processEvents(); // the old rows go on a later turn
    EXPECT_TRUE(w.wenlo->pushApps().isEmpty());
    EXPECT_FALSE(push->none()->isHidden());
    EXPECT_EQ(w.wenlo->postApps().size(), 2);

    const QUuid postedCutter = w.wenlo->postApps().first().id;
    post->row(postedCutter)->findChild<QPushButton*>("remove")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(rowNames(post), QStringList{"Player"});
    EXPECT_EQ(w.stored().value("vantrel.postApps").toArray().size(), 1);
}

TEST(SettingsApps, HostileOrMissingEntriesAreShownAsTextOnly) {
    // Markup in the name stays text; an icon path that is a device is never read; nothing is started.
    const QString marker = QFileInfo(prefsfixture::freshStorePath()).absolutePath() + "/ran";
    // Running Exec would create the marker file, and reading the icon from /dev/zero would never
    // reach an end, so either slip shows in the checks at the end of the test.
    const QString hostile =
        writeEntry("hostile.desktop",
                   "Name=<b>Bold</b><img src=x>\nIcon=/dev/zero\nExec=sh -c \"touch " + marker + "\" %f\n");
    const QString gone = QDir::tempPath() + "/halvorin-no-such-app.desktop";
    Window w;
    w.wenlo->setPushApps(
        {{QUuid::createUuid(), "<b>Bold</b><img src=x>", hostile}, {QUuid::createUuid(), "Gone", gone}});
    AppListView* push = pushList(w);
    ASSERT_EQ(push->apps().size(), 2);
    QWidget* first = push->row(push->apps()[0].id);
    auto* name = first->findChild<QLabel*>("name");
    // The format is the check that matters: text() returns the same string whether or not the
    // label renders the tags.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), "<b>Bold</b><img src=x>");
    QWidget* missing = push->row(push->apps()[1].id);
    EXPECT_EQ(missing->findChild<QLabel*>("name")->text(), "Gone");
    EXPECT_EQ(missing->findChild<QLabel*>("path")->text(), gone);

    QElapsedTimer clock;
    clock.start();
    applicationIcon(hostile);
    applicationIcon(gone);
    EXPECT_LT(clock.elapsed(), 2000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(SettingsApps, ChooserPanelOffersApplicationEntries) {
    guiapp::ensure(true);
    const QString entry = writeEntry("viewer.desktop", "Name=Viewer\nExec=viewer %f\n");
    struct Seen {
        QString accept, filter, message;
    };
    // The timer is armed before chooseAppFile blocks and fires inside the dialog's own event loop,
    // where the panel is the active modal widget. The caller's Seen is captured by reference and
    // stays alive because the caller is waiting in that call; choice is copied.
    auto answer = [](Seen& seen, const QString& choice) {
        QTimer::singleShot(0, [&seen, choice] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(panel, nullptr);
            seen.accept = panel->labelText(QFileDialog::Accept);
            seen.filter = panel->nameFilters().join(u';');
            for (QLabel* label : panel->findChildren<QLabel*>())
                if (label->text().startsWith("Halvorin"))
                    seen.message = label->text();
            if (choice.isEmpty()) {
                panel->reject();
            } else {
                panel->selectFile(choice);
                // Invoked by name because QFileDialog keeps accept protected.
                QMetaObject::invokeMethod(panel, "accept");
            }
        });
    };
    Seen cancelled;
    answer(cancelled, {});
    EXPECT_TRUE(chooseAppFile(nullptr).isEmpty());
    EXPECT_EQ(cancelled.accept, "Add");
    EXPECT_EQ(cancelled.filter, "Applications (*.desktop)");
    EXPECT_EQ(cancelled.message, "Halvorin writes a movie, then opens it in this app. It does not sign in.");

    Seen chosen;
    answer(chosen, entry);
    EXPECT_EQ(chooseAppFile(nullptr), entry);
}
