/*
 * Exercises the settings window as a whole: page texts, sidebar, stored keys, painted colours and
 * the way controls follow changes made elsewhere. Each test builds its own Window over a store
 * file, so no choice leaks from one test to the next, and stored() flushes the writes before it
 * reads that file. Controls are found by object name, which for the tool boxes is also the raw
 * value kept in the store. Tests that read pixels show the window first, and those that change the
 * environment or the application's style put it back.
 */
#include "SettingsFixture.h"

#include <Vantrel/Look/Theme.h>
#include <Vantrel/Services/Handoff.h>
#include <VantrelUi/Settings/ButtonsPage.h>
#include <VantrelUi/Window/PropertiesWindow.h>
#include <VantrelUi/Window/WindowDressing.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vantrel;
using namespace settingsfixture;

// Whole lists are compared, so a missing, extra or moved text fails the test. Hidden parts are
// left out, which makes these the texts of a page under a fresh store.
TEST(SettingsWindow, PagesShowTheirControlsInOrder) {
    Window w;
    struct Case {
        SettingsPage page;
        QStringList texts;
    };
    QStringList buttons = {
        "The controller starts with the basic edits, so the row stays open. Add any command you want on the "
        "window. The menus keep every one.",
        "Each button shows",
        "Picture and word",
        "Picture only",
        "The word is the command.",
        "Basic set",
        "Every command",
        "Basic"};
    // The titles come from the tool tables, so the test checks order and grouping: the basic tools
    // first, then "More", then the rest in the order of allEditTools.
    for (EditTool tool : basicEditTools)
        buttons << title(tool);
    buttons << "More";
    for (EditTool tool : allEditTools)
        if (!isBasic(tool))
            buttons << title(tool);
    // A pop-up appears as one text with its choices joined by "|". The service rows follow the
    // onlyMail probe, so three of the four carry the missing-service wording. The Post folder is
    // asked from Handoff because it depends on the machine's own folder settings.
    const Case cases[] = {
        {SettingsPage::playback,
         {"These apply when a movie opens. The buttons on the controller still change the window you are in.",
          "Picture", "Fit in Window|Half Size|Actual Size|Double Size", "Time starts as",
          "Clock|Frames|Seconds", "Loop", "Play the selection only",
          "Hold the pitch when a clip changes speed", "Ask before forgetting cuts"}},
        {SettingsPage::export_,
         {"Export, Push, and Post write a new file. The movie you opened is not rewritten.", "Format",
          "H.264|HEVC|ProRes|Copy the picture", "Push and Post copy the picture when the file allows it",
          "Write markers as chapters", "Show the new file in the file manager", "Make a Short is at most",
          "15 seconds|30 seconds|60 seconds"}},
        {SettingsPage::buttons, buttons},
        {SettingsPage::colours,
         {"The buttons, the playhead, the selection, and the markers. The same three choices as the other "
          "apps.",
          "Colours", "One colour", "Rainbow", "By section", "Buttons", "Play", "Selection", "Markers",
          "The floor stays dark. A problem stays red."}},
        {SettingsPage::apps,
         {"Push writes a new movie, then opens it in one of these apps. The movie in the window stays where "
          "it is.",
          "None yet.", "Add App\u2026"}},
        {SettingsPage::socials,
         {"Post writes a new movie into " + Handoff::shownMoviesFolder() +
              ", then hands that file to a service or an app you turn on here. Halvorin does not sign in, "
              "and it does not upload.",
          "AirDrop is not on this computer", "Messages is not on this computer", "Mail",
          "Photos is not on this computer", "Copy the File", "Other Service\u2026",
          "An app added here receives the file the same way. Instagram or TikTok, if they are on this "
          "computer, "
          "open the movie. Halvorin does not talk to their sites.",
          "None yet.", "Add App\u2026"}},
        {SettingsPage::notes,
         {"A note can include the version, this computer, the settings, and a crash. It does not include "
          "your "
          "movies.",
          "Report a Bug", "Request a Feature"}},
    };
    // The heading follows the current page, so the page is switched before anything is read.
    for (const Case& c : cases) {
        w.window->showPage(c.page);
        EXPECT_EQ(w.window->heading()->text(), title(c.page));
        EXPECT_EQ(pageTexts(w.page(c.page)), c.texts) << rawValue(c.page).toStdString();
    }
}

TEST(SettingsWindow, SocialsNamesTheFolderPostWritesInto) {
    // A desktop in German keeps its videos in "Filme": the sentence names that folder, not a fixed one.
    const QString config = QString::fromStdString((testsupport::scratchDir() / "socials-config").string());
    ASSERT_TRUE(QDir().mkpath(config));
    QFile dirs(config + "/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_VIDEOS_DIR=\"" + QFile::encodeName(config) + "/Filme\"\n");
    dirs.close();
    // A null result means the variable was not set, which differs from set but empty. The restore
    // below uses this to remove the variable instead of leaving an empty one.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Set before the window is built, so the folder lookup meets the test's file whenever the page
    // makes its sentence.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    Window w;
    w.window->showPage(SettingsPage::socials);
    // The texts are copied out while the variable still points to the test's folder. The
    // assertions wait until it is restored, because a failed ASSERT returns at once and would
    // leave it changed for later tests.
    const QStringList texts = pageTexts(w.page(SettingsPage::socials));
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.first().startsWith("Post writes a new movie into Filme/Halvorin, then"))
        << texts.first().toStdString();
}

TEST(SettingsWindow, SidebarRowsChooseThePage) {
    Window w;
    EXPECT_EQ(w.window->page(), SettingsPage::playback);
    QListWidget* sidebar = w.window->sidebar();
    // The row lookups below use the page number as an index, and item() returns null beyond the
    // end.
    ASSERT_EQ(sidebar->count(), 7);
    for (SettingsPage page : allSettingsPages) {
        // The enum value of a page is its sidebar row, so the order of the enum and of the sidebar
        // have to stay in step.
        EXPECT_EQ(sidebar->item(int(page))->text(), title(page));
        sidebar->setCurrentRow(int(page));
        EXPECT_EQ(w.window->page(), page);
        EXPECT_EQ(w.window->heading()->text(), title(page));
        // Besides showing the chosen page, the switch must hide the six others.
        for (SettingsPage other : allSettingsPages)
            EXPECT_EQ(w.page(other)->isHidden(), other != page);
    }
}

TEST(SettingsWindow, TheSelectedRowsSymbolStandsOutOnTheHighlight) {
    // A light tint and a dark one: the symbol takes the highlighted text's colour, as the title does.
    for (const char* tint : {"#E0B15A", "#2A4FA0"}) {
        Window w;
        WenloColorStyle one = w.look->style();
        one.mode = WenloColorStyle::Mode::single;
        one.single = QString::fromLatin1(tint);
        w.look->setStyle(one);
        w.window->resize(820, 560);
        w.window->show();
        QListWidget* sidebar = w.window->sidebar();
        // The first and the last row are tried.
        for (SettingsPage page : {SettingsPage::playback, SettingsPage::notes}) {
            sidebar->setCurrentRow(int(page));
            // Taken from the live palette because the highlighted text colour depends on the tint.
            const QColor ink = sidebar->palette().color(QPalette::HighlightedText);
            const QRect row = sidebar->visualItemRect(sidebar->item(int(page)));
            // visualItemRect gives viewport coordinates, so the viewport is grabbed and not the
            // whole list.
            const QImage image = sidebar->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            // The symbol's square, before the title begins.
            int inked = 0;
            for (int y = row.top(); y <= row.bottom(); ++y)
                for (int x = row.left(); x < row.left() + sidebar->iconSize().width() + 6; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // A pixel counts as inked when its three channel differences add up to less
                    // than 60, which lets in slightly blended edges. Differences of 20, 20 and 19
                    // count; 20, 20 and 20 do not.
                    inked += std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                                 std::abs(c.blue() - ink.blue()) <
                             60;
                }
            // The count just has to pass ten, so the test does not depend on the symbol's exact
            // shape.
            EXPECT_GT(inked, 10) << tint << " " << title(page).toStdString();
        }
    }
}

// Each control, used once, writes its own key and no other.
TEST(SettingsWindow, EachControlWritesExactlyItsKey) {
    using Act = std::function<void(Window&)>;
    // The arguments are captured by value because the returned action runs later, when this call
    // is over.
    auto click = [](SettingsPage page, const char* name) {
        return Act([=](Window& w) { w.find<QAbstractButton>(page, name)->click(); });
    };
    // QComboBox sends activated for a choice by the user and not for setCurrentIndex, so the
    // signal is emitted by hand. It also covers choosing the entry already shown: "Fit in Window"
    // is the default at index 0, and picking it must still write the key.
    auto choose = [](SettingsPage page, const char* name, int index) {
        return Act([=](Window& w) {
            QComboBox* box = w.find<QComboBox>(page, name);
            box->setCurrentIndex(index);
            emit box->activated(index);
        });
    };
    auto segment = [](SettingsPage page, const char* name, int index) {
        return Act([=](Window& w) { w.find<SegmentedControl>(page, name)->button(index)->click(); });
    };
    // Tool names are stored in sorted order, so the expected list is sorted after the extras are
    // added. With "loop" added, it lands between "delete" and "paste".
    auto basicPlus = [](QStringList more) {
        QStringList ids = {"copy", "cut", "delete", "paste", "setIn", "setOut", "split", "trim"};
        ids << more;
        ids.sort();
        return QJsonValue(QJsonArray::fromStringList(ids));
    };
    using P = SettingsPage;
    struct Case {
        const char* what;
        Act act;
        const char* key;
        QJsonValue value;
    };
    // Single clicks flip the default, so a true here means the box started off and a false that it
    // started on. The first toggle of a tool starts from the basic set: turning cut off stores the
    // seven others. Services start from all four names, so turning Mail off stores the three
    // others even though they are missing on this computer. "Basic set" writes its list out even
    // though it matches what an empty store shows. The readout is stored as a number.
    const Case cases[] = {
        {"Picture: Double Size", choose(P::playback, "openingSize", 3), "vantrel.openingSize", "double"},
        {"Picture: Fit in Window", choose(P::playback, "openingSize", 0), "vantrel.openingSize", "fit"},
        {"Time starts as: Frames", choose(P::playback, "readout", 1), "vantrel.readout", 1},
        {"Loop", click(P::playback, "loopOnOpen"), "vantrel.loopOnOpen", true},
        {"Play the selection only", click(P::playback, "selectionOnlyOnOpen"), "vantrel.selectionOnlyOnOpen",
         true},
        {"Hold the pitch", click(P::playback, "holdPitch"), "vantrel.holdPitch", false},
        {"Ask before forgetting", click(P::playback, "askBeforeDiscard"), "vantrel.askBeforeDiscard", false},
        {"Format: Copy the picture", choose(P::export_, "delivery", 3), "vantrel.delivery",
         "Copy the picture"},
        {"Format: HEVC", choose(P::export_, "delivery", 1), "vantrel.delivery", "HEVC"},
        {"copy on hand-off", click(P::export_, "handoffCopies"), "vantrel.handoffCopies", false},
        {"chapters", click(P::export_, "writeChapters"), "vantrel.writeChapters", false},
        {"reveal", click(P::export_, "revealExport"), "vantrel.revealExport", true},
        {"Short: 15 seconds", choose(P::export_, "shortSeconds", 0), "vantrel.shortSeconds", 15},
        {"Short: 30 seconds", choose(P::export_, "shortSeconds", 1), "vantrel.shortSeconds", 30},
        {"Picture only", segment(P::buttons, "toolWords", 1), "vantrel.toolWords", false},
        {"loop tool from no set", click(P::buttons, "loop"), "vantrel.toolSet", basicPlus({"loop"})},
        {"cut tool off from no set", click(P::buttons, "cut"), "vantrel.toolSet",
         QJsonArray::fromStringList({"copy", "delete", "paste", "setIn", "setOut", "split", "trim"})},
        {"Basic set", click(P::buttons, "showBasicTools"), "vantrel.toolSet", basicPlus({})},
        {"Mail off", click(P::socials, "composeEmail"), "vantrel.socials",
         QJsonArray::fromStringList({"addToIPhoto", "composeMessage", "sendViaAirDrop"})},
        {"Copy the File", click(P::socials, "postCopy"), "vantrel.postCopy", false},
        {"Other Service", click(P::socials, "postOther"), "vantrel.postOther", false},
    };
    for (const Case& c : cases) {
        // A new window for each case, since the expected values assume an untouched store.
        Window w;
        const QJsonObject before = w.stored();
        c.act(w);
        QJsonObject after = w.stored();
        EXPECT_EQ(after.value(c.key), c.value) << c.what;
        // With the expected key taken out on both sides, what is left must be equal, so a key that
        // was added, changed or lost elsewhere fails the case. Removing a key that is not there
        // does nothing, which covers a first write.
        after.remove(c.key);
        QJsonObject rest = before;
        rest.remove(c.key);
        EXPECT_EQ(after, rest) << c.what << ": another key changed";
    }
}

TEST(SettingsWindow, ToolTogglesFollowTheStore) {
    Window w;
    // Names are collected in the order of allEditTools. Comparing them with the basic list works
    // because the basic tools stand in the same order in both tables.
    auto onTools = [&] {
        QStringList on;
        for (EditTool tool : allEditTools)
            if (w.find<QCheckBox>(SettingsPage::buttons, rawValue(tool))->isChecked())
                on << rawValue(tool);
        return on;
    };
    QStringList basic;
    for (EditTool tool : basicEditTools)
        basic << rawValue(tool);
    EXPECT_EQ(onTools(), basic);

    w.find<QCheckBox>(SettingsPage::buttons, "loop")->click();
    // No set exists until a tool is first changed, so this is checked before the value is
    // dereferenced. The first click gives the eight basic tools plus loop, nine in all.
    ASSERT_TRUE(w.wenlo->toolIDs());
    EXPECT_EQ(w.wenlo->toolIDs()->size(), 9);

    w.find<QPushButton>(SettingsPage::buttons, "showEveryTool")->click();
    // With every tool on, the count is the full number of editing tools.
    EXPECT_EQ(onTools().size(), 26);
    w.find<QPushButton>(SettingsPage::buttons, "showBasicTools")->click();
    EXPECT_EQ(onTools(), basic);

    // A change made elsewhere shows at once, and so does the footnote of the words choice.
    auto* page = static_cast<ButtonsPage*>(w.page(SettingsPage::buttons));
    w.wenlo->setToolWords(false);
    EXPECT_EQ(page->words()->current(), 1);
    EXPECT_EQ(page->wordsNote()->text(), "The name shows when the pointer rests on the picture.");
    w.wenlo->setTool(EditTool::beat, true);
    EXPECT_TRUE(w.find<QCheckBox>(SettingsPage::buttons, "beat")->isChecked());
}

TEST(SettingsWindow, StoredToolSetWithUnknownNamesStillOpens) {
    Window w(
        prefsfixture::storeWith(R"({"vantrel.toolSet": ["zoom", "loop", 7], "vantrel.shortSeconds": 45})"));
    // Even loop, which is a real tool, must stay off, and the basic set must not step in as it
    // does when nothing is stored.
    int on = 0;
    for (EditTool tool : allEditTools)
        on += w.find<QCheckBox>(SettingsPage::buttons, rawValue(tool))->isChecked();
    // A list holding a number is no list of names: no buttons, as the store reads it.
    EXPECT_EQ(on, 0);
    // The store kept 60 for an unknown length, and the picker shows one of its three choices.
    EXPECT_EQ(w.find<QComboBox>(SettingsPage::export_, "shortSeconds")->currentText(), "60 seconds");
}

TEST(SettingsWindow, UnreadableOrReadOnlySettingsFileGivesDefaults) {
    const QString path = prefsfixture::storeWith("this is { not JSON");
    // The content cannot be parsed and the file cannot be written, so reading and writing are both
    // put to the test.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    {
        // The inner scope destroys the window and its store before the permissions are given back,
        // so a write on the way out would meet the read-only file too.
        Window w(path);
        EXPECT_FALSE(w.find<QCheckBox>(SettingsPage::playback, "loopOnOpen")->isChecked());
        EXPECT_TRUE(w.find<QCheckBox>(SettingsPage::playback, "holdPitch")->isChecked());
        EXPECT_EQ(w.find<QComboBox>(SettingsPage::playback, "openingSize")->currentText(), "Fit in Window");
        // Writing still changes the preference in this run, and the window follows it.
        w.find<QCheckBox>(SettingsPage::playback, "loopOnOpen")->click();
        EXPECT_TRUE(w.wenlo->loopOnOpen());
        EXPECT_TRUE(w.find<QCheckBox>(SettingsPage::playback, "loopOnOpen")->isChecked());
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(SettingsWindow, FrameKeepsTheControlsColumnNarrow) {
    Window w;
    EXPECT_EQ(w.window->minimumSize(), QSize(760, 480));
    // Far wider than the controls need, so the test sees where the spare width goes.
    w.window->resize(1600, 700);
    w.window->show();
    QCoreApplication::processEvents();
    QWidget* column = w.window->detailColumn();
    // Padding is counted on both sides of the column. The column stays at the left edge at this
    // width and is neither stretched nor centred.
    EXPECT_EQ(column->width(), VantrelSettings::columnWidth + 2 * VantrelSettings::padding);
    EXPECT_EQ(column->x(), 0);
    // The page inside the padding is the controls column.
    EXPECT_LE(w.page(SettingsPage::playback)->width(), VantrelSettings::columnWidth);
    EXPECT_GE(w.window->sidebar()->width(), 180);

    // Dark floor and the tint of the buttons colour, still after the window has settled.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.window->palette().color(QPalette::Window), Theme::floor());
    EXPECT_EQ(w.window->palette().color(QPalette::Highlight).rgb(), QColor("#E0B15A").rgb());
    const QImage shot = w.window->grab().toImage();
    // This point near the bottom right corner lies away from the left-aligned column, so it
    // samples the bare floor.
    EXPECT_EQ(shot.pixelColor(shot.width() - 40, shot.height() - 10).rgb(), Theme::floor().rgb());
}

TEST(SettingsWindow, NotesPageCountsWaitingNotesAndAsksForFeedback) {
    Window w;
    qint64 queued = 2;
    // The callback holds queued by reference, so changing the variable is enough and the callback
    // need not be set again.
    w.window->setQueuedCount([&] { return queued; });
    w.window->showPage(SettingsPage::notes);
    auto* notes = static_cast<NotesPage*>(w.page(SettingsPage::notes));
    EXPECT_FALSE(notes->waiting()->isHidden());
    EXPECT_EQ(notes->waiting()->text(), "2 notes waiting to send.");

    // The count is read when the page is drawn again.
    queued = 1;
    // Going to another page and back is what makes the Notes page ask for the count again.
    w.window->showPage(SettingsPage::playback);
    w.window->showPage(SettingsPage::notes);
    EXPECT_EQ(notes->waiting()->text(), "1 note waiting to send.");
    queued = 0;
    w.window->showPage(SettingsPage::playback);
    w.window->showPage(SettingsPage::notes);
    // At zero the line is hidden and not shown as a count of none.
    EXPECT_TRUE(notes->waiting()->isHidden());

    // Both spies are in place before the first click, so each button is also checked for not
    // sending the other's signal.
    QSignalSpy bug(w.window.get(), &VantrelSettings::reportBugRequested);
    QSignalSpy feature(w.window.get(), &VantrelSettings::requestFeatureRequested);
    w.find<QPushButton>(SettingsPage::notes, "bug")->click();
    EXPECT_EQ(bug.count(), 1);
    EXPECT_EQ(feature.count(), 0);
    w.find<QPushButton>(SettingsPage::notes, "feature")->click();
    EXPECT_EQ(feature.count(), 1);
}

TEST(SettingsWindow, ServicesMissingHereAreOffAndKeepTheirChoice) {
    Window w(prefsfixture::storeWith(R"({"vantrel.socials": ["sendViaAirDrop", "composeEmail"]})"));
    auto* airDrop = w.find<QCheckBox>(SettingsPage::socials, "sendViaAirDrop");
    auto* mail = w.find<QCheckBox>(SettingsPage::socials, "composeEmail");
    EXPECT_FALSE(airDrop->isEnabled());
    // Unchecked although the store names it: availability wins over the stored choice in what the
    // box shows.
    EXPECT_FALSE(airDrop->isChecked());
    EXPECT_TRUE(mail->isEnabled());
    EXPECT_TRUE(mail->isChecked());
    // Turns Mail off, so the stored list goes from two names to one. Writing back just the checked
    // boxes would lose the AirDrop entry, because its box is unchecked.
    mail->click();
    // The missing service's stored choice is left as it was.
    EXPECT_EQ(w.stored().value("vantrel.socials"), QJsonArray::fromStringList({"sendViaAirDrop"}));
}

TEST(SettingsWindow, EscapeClosesSettingsAndProperties) {
    Window w;
    PropertiesWindow properties(*w.look);
    // The casts give both windows the same pointer type, which the list in the loop needs.
    for (QWidget* window : {static_cast<QWidget*>(w.window.get()), static_cast<QWidget*>(&properties)}) {
        window->show();
        window->activateWindow();
        // Keys go to the focused child, and focus is settled once the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Sent to the focused child where there is one, so Escape has to make its way up to the
        // window as it does in use. Without a focused child the window gets the key itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible()) << window->windowTitle().toStdString();
    }
}

TEST(SettingsWindow, UncheckedBoxesStandOutFromTheFloorInEveryColourStyle) {
    guiapp::ensure(true);
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    // Saved before the house style is applied, since that style and its palette belong to the
    // whole application.
    const QPalette palette = QApplication::palette();
    Theme::applyHouseStyle(app);
    {
        // The scope ends the window before the application's style and palette are put back.
        Window w;
        w.window->resize(820, 560);
        w.window->show();
        w.window->showPage(SettingsPage::playback);
        for (auto mode : {WenloColorStyle::Mode::single, WenloColorStyle::Mode::rainbow,
                          WenloColorStyle::Mode::sections}) {
            // Just the mode changes, so the three rounds differ in how the colours are used and
            // not in the stored colours.
            WenloColorStyle style = w.look->style();
            style.mode = mode;
            w.look->setStyle(style);
            // Ends up as the last unchecked box in view. Loop starts off, so the page has at least
            // one.
            QCheckBox* box = nullptr;
            for (QCheckBox* b : w.page(SettingsPage::playback)->findChildren<QCheckBox*>())
                if (!b->isChecked() && b->isVisible())
                    box = b;
            ASSERT_NE(box, nullptr);
            // initFrom copies the box's size and state into the option, from which the style works
            // out where it draws the indicator. The rectangle is in the box's own coordinates.
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QImage image = w.window->grab().toImage();
            // Moves the box's corner into window coordinates, which the grabbed image uses.
            const QPoint origin = box->mapTo(w.window.get(), QPoint());
            // The box's left edge against the floor just right of the box, above its caption.
            const QColor edge = image.pixelColor(origin + QPoint(indicator.left(), indicator.center().y()));
            const QColor floor = image.pixelColor(origin + QPoint(indicator.right() + 2, indicator.top()));
            // The contrast is the largest of the three channel differences, so one clearly
            // different channel is enough. An edge of #606060 on a floor of #202020 gives 64 and
            // passes.
            const int contrast =
                std::max({std::abs(edge.red() - floor.red()), std::abs(edge.green() - floor.green()),
                          std::abs(edge.blue() - floor.blue())});
            EXPECT_GE(contrast, 48) << "mode " << int(mode) << ": edge " << edge.name().toStdString()
                                    << " on " << floor.name().toStdString();
        }
    }
    // Later tests in the same process get Fusion and the saved palette. The palette is set last so
    // that the change of style cannot replace it.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(palette);
}
