// Every text of the window and of the panels, laid out at the window's narrowest and its usual width: each
// one's bounds fit inside its widget, or it ends in "…" where a line may be cut.
#include <DocumentFixture.h>

#include <VantrelUi/Shell/ExportPanel.h>
#include <VantrelUi/Shell/FilePanel.h>
#include <VantrelUi/Window/ControlFace.h>
#include <VantrelUi/Window/ElidedLabel.h>
#include <VantrelUi/Window/PlayerControls.h>
#include <VantrelUi/Window/PlayerWindow.h>
#include <VantrelUi/Window/TransportRow.h>

#include <Vantrel/Look/WenloSettings.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QStyleOptionComboBox>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Shows real windows and file dialogs at set sizes and reports each visible text that its widget
// cannot hold. layOut() shows a window and lets its layouts settle. misfits() then walks the
// visible children and asks misfit() about each one, putting the output of where() in front of any
// complaint. The tests compare the joined list with an empty string, so a failure prints every
// offending widget at once. Sizes are read from the live widgets, so layOut() has to run after the
// last change and before misfits().
QString where(const QWidget& w) {
    return QStringLiteral("%1 \"%2\" %3x%4")
        .arg(QString::fromLatin1(w.metaObject()->className()), w.objectName())
        .arg(w.width())
        .arg(w.height());
}

// What does not fit in one widget, or an empty text.
QString misfit(QWidget& w) {
    // The first cast that succeeds decides, because every branch returns. A more specific class
    // therefore has to be tested ahead of any base class it shares with a later branch.
    if (auto* elided = qobject_cast<ElidedLabel*>(&w)) {
        const QString shown = elided->shownText();
        const QFontMetrics metrics(elided->font());
        // Measures the text as drawn, not the full one: its advance against the inner width, and
        // one line of the font against the inner height.
        if (metrics.horizontalAdvance(shown) > elided->contentsRect().width() ||
            metrics.height() > elided->contentsRect().height())
            return QStringLiteral("\"%1\" overflows").arg(shown);
        // A shortened text is accepted only if it carries U+2026. For a text "Long name", "Long
        // n…" passes and "Long na" is reported.
        if (shown != elided->text() && !shown.contains(QChar(0x2026)))
            return QStringLiteral("\"%1\" is cut without an ellipsis").arg(shown);
        return {};
    }
    if (auto* caption = qobject_cast<FaceCaption*>(&w)) {
        // A caption may wrap, so its width is taken as given and only the height it needs at that
        // width is compared.
        if (caption->heightForWidth(caption->width()) > caption->height())
            return QStringLiteral("\"%1\" needs %2 px of height")
                .arg(caption->text())
                .arg(caption->heightForWidth(caption->width()));
        return {};
    }
    if (auto* label = qobject_cast<QLabel*>(&w)) {
        // A label without text has nothing to cut, whatever its size.
        if (label->text().isEmpty())
            return {};
        // The size hint of a wrapping label is only one preferred shape, so the test is whether
        // the text is high enough at the width the layout gave it.
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height())
                return QStringLiteral("\"%1\" needs %2 px of height")
                    .arg(label->text())
                    .arg(label->heightForWidth(label->width()));
            return {};
        }
        // Without wrapping the size hint holds the whole text with the label's margins, so both
        // directions must fit.
        const QSize needed = label->sizeHint();
        if (needed.width() > label->width() || needed.height() > label->height())
            return QStringLiteral("\"%1\" needs %2x%3")
                .arg(label->text())
                .arg(needed.width())
                .arg(needed.height());
        return {};
    }
    if (auto* combo = qobject_cast<QComboBox*>(&w)) {
        // The style alone knows how much of the box the arrow and frame take. The option is filled
        // by hand because the combo box's own initStyleOption() is protected; the edit field's
        // rectangle is what remains for the text.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.currentText = combo->currentText();
        option.currentIcon = combo->itemIcon(combo->currentIndex());
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        int needed = combo->fontMetrics().horizontalAdvance(option.currentText);
        // An icon shares the field with the text, so its width and a gap of 4 pixels are added: a
        // text of 60 with an icon of 16 needs 80.
        if (!option.currentIcon.isNull())
            needed += combo->iconSize().width() + 4;
        if (needed > field.width())
            return QStringLiteral("\"%1\" needs %2 px, has %3")
                .arg(option.currentText)
                .arg(needed)
                .arg(field.width());
        return {};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(&w)) {
        if (button->text().isEmpty())
            return {};
        // The hint covers text, icon and padding as the button itself reckons them, so a face
        // squeezed below it in either direction is reported.
        const QSize needed = button->sizeHint();
        if (needed.width() > button->width() || needed.height() > button->height())
            return QStringLiteral("\"%1\" needs %2x%3")
                .arg(button->text())
                .arg(needed.width())
                .arg(needed.height());
        return {};
    }
    // Any other widget counts as fitting; a new text widget of another kind needs its own branch
    // above to be checked.
    return {};
}

// Every shown text under a window that does not fit.
QStringList misfits(QWidget& window) {
    QStringList found;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Hidden children keep stale sizes and are left out. Children that are windows themselves,
        // such as menus, are not part of this window's layout.
        if (!w->isVisibleTo(&window) || w->isWindow())
            continue;
        const QString problem = misfit(*w);
        if (!problem.isEmpty())
            found << where(*w) + QStringLiteral(": ") + problem;
    }
    return found;
}

void layOut(QWidget& window) {
    window.show();
    // One pass can post further layout requests, for example when a new width changes the height
    // of a wrapped text, so requests and events are run three times.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// A player window as the application furnishes it: transport row, edit bar and a document of its own.
struct Player {
    // The desk is declared first so that it is destroyed last: the window is built on its bench
    // and look.
    docfixture::Desk desk;
    std::unique_ptr<PlayerWindow> window;
    Player(int width, int height, bool everyTool) {
        // The settings are changed before the window and its controls exist, so both are built
        // with the final tool set and captions.
        if (everyTool)
            desk.settings->showEveryTool();
        desk.settings->setToolWords(true);
        window = std::make_unique<PlayerWindow>(desk.bench, desk.environment(), desk.look.get());
        // The unique_ptr owns the window; with delete-on-close, closing it would lead to a second
        // delete.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        PlayerControls::Options options;
        options.bench = &desk.bench;
        options.settings = desk.settings.get();
        options.look = desk.look.get();
        auto* controls = new PlayerControls(window->model(), window.get(), options);
        window->setTransportRow(controls->transportRow());
        window->setEditBar(controls->editBar());
        // The two-line captions of the toggles that are on.
        window->model().toggleLoop();
        window->model().toggleSelectionOnly();
        window->model().fail(QStringLiteral(
            "A very long sentence in the status line that tells of a movie whose name is long, of a folder "
            "that could not be written, and of what to do next, so that it cannot fit on the line at all."));
        // The size is set once the long texts are in place, and the layout is settled before
        // anyone measures.
        window->resize(width, height);
        layOut(*window);
    }
};

} // namespace

// Crosses two window sizes with the default and the full tool set. Each case builds its own
// Player, so showEveryTool() in one cannot reach another.
TEST(TextFit, TheWindowAtItsNarrowestAndUsualWidths) {
    struct Case {
        int width, height;
        bool everyTool;
    } cases[] = {{800, 720, false}, {1040, 900, false}, {800, 720, true}, {1040, 900, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.everyTool ? " every tool" : ""));
        Player player(c.width, c.height, c.everyTool);
        // A minimum size above the requested one would widen the window. The texts would then be
        // measured at the wrong width, so the case stops here.
        ASSERT_EQ(player.window->width(), c.width);
        EXPECT_EQ(misfits(*player.window).join(u'\n').toStdString(), "");
    }
}

TEST(TextFit, ThePanelsAndTheirMessages) {
    // Qt allows widgets only once an application object exists, so the test ends if there is none.
    ASSERT_TRUE(guiapp::ensure(true));
    const QString folder = QDir::tempPath();
    SavePanel shortPanel;
    shortPanel.prompt = QStringLiteral("Make a Short");
    shortPanel.message = QStringLiteral(
        "A vertical picture, at most one minute, from the selection. The open movie stays as it is.");
    shortPanel.startFolder = folder;
    shortPanel.suggestedName = QStringLiteral("Clip-Short.mp4");
    shortPanel.nameFilters = {QStringLiteral("MPEG-4 movie (*.mp4)")};
    // Copies the folder and name filters too; only the three fields below differ.
    SavePanel push = shortPanel;
    push.prompt = QStringLiteral("Push");
    push.message = QStringLiteral("Writes a new movie. The open movie stays as it is.");
    push.suggestedName = QStringLiteral("Clip-Halvorin.mp4");
    OpenPanel pull;
    pull.prompt = QStringLiteral("Open");
    pull.message = QStringLiteral("Opens a movie from that drive.");
    pull.startFolder = folder;
    pull.nameFilters = {QStringLiteral("Movies (*.mov *.mp4 *.m4v *.mkv *.webm)")};
    OpenPanel app = Panels::chooseApplication(
        QStringLiteral("Add"),
        QStringLiteral("Halvorin writes a movie, then opens it in this app. It does not sign in."));
    app.startFolder = folder;

    // Keeps each dialog beside the message it was made from, which is later looked for in the
    // dialog.
    std::vector<std::pair<std::unique_ptr<QFileDialog>, QString>> panels;
    panels.emplace_back(makeSavePanel(shortPanel), shortPanel.message);
    panels.emplace_back(makeSavePanel(push), push.message);
    panels.emplace_back(makeOpenPanel(pull), pull.message);
    panels.emplace_back(makeOpenPanel(app), app.message);
    for (auto& [dialog, message] : panels) {
        SCOPED_TRACE(message.toStdString());
        layOut(*dialog);
        EXPECT_EQ(misfits(*dialog).join(u'\n').toStdString(), "");
        // The message stands above the files; the folder chooser keeps its own label.
        EXPECT_NE(dialog->labelText(QFileDialog::LookIn), message);
        QLabel* line = panelMessageOf(*dialog);
        // This is the object name Qt's own widget dialog gives its folder chooser; a native dialog
        // has no such child, and the assertion ends the test before the pointer is used.
        auto* lookIn = dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
        ASSERT_NE(lookIn, nullptr);
        if (line) {
            EXPECT_EQ(line->text(), message);
            // Both points are mapped into the dialog. With the + 1 the message's lower edge may
            // touch the chooser's top: with the chooser at 40, an edge at 40 passes and 41 fails.
            EXPECT_LT(line->mapTo(dialog.get(), QPoint(0, line->height())).y(),
                      lookIn->mapTo(dialog.get(), QPoint(0, 0)).y() + 1);
        } else {
            ADD_FAILURE() << "no message line";
        }
        dialog->hide();
    }

    // The export panel, with the longest caption a copy can have, and a re-encoding's.
    ExportAccessory model;
    // The order matters to the loop below, which picks entries by position: 3 is the copy, 0 is
    // H.264.
    model.choices = {Delivery::h264, Delivery::hevc, Delivery::prores, Delivery::copy};
    model.delivery = Delivery::copy;
    model.copyNote =
        QStringLiteral("Copies the original frames. About 20 MB \u00B7 00:00:02:00. Markers stay in "
                       "the project. H.264 writes them as chapters.");
    model.reason = QStringLiteral("This join makes a new picture.");
    model.length = QStringLiteral("00:00:02:00");
    // The copy has no entry here; its size is already part of copyNote.
    model.sizes = {{Delivery::h264, 2'000'000}, {Delivery::hevc, 1'250'000}, {Delivery::prores, 20'000'000}};
    SavePanel save = push;
    save.prompt = QStringLiteral("Export");
    // The message came along with the copy of push and is emptied for this panel.
    save.message.clear();
    auto panel = makeExportPanel(model, save);
    for (int index : {3, 0}) {
        // Changing the entry changes the caption, so the layout is settled again each time. The
        // second round tests a panel that is already on screen.
        exportAccessoryOf(*panel)->menu()->setCurrentIndex(index);
        layOut(*panel);
        SCOPED_TRACE(exportAccessoryOf(*panel)->caption()->text().toStdString());
        EXPECT_EQ(misfits(*panel).join(u'\n').toStdString(), "");
    }
}
