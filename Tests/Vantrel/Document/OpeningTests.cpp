// Opening movies, locations and drops: what opens, what each failure says, and that a failure loses nothing.
#include "DocumentFixture.h"

#include <Media/Player.h>

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUndoStack>

#include <sys/stat.h>

using namespace vantrel;
using namespace docfixture;
using VantrelKit::Reel;

namespace {

QString fileWith(const std::string& name, const QByteArray& bytes) {
    const QString path = scratchPath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QString truncatedMovie() {
    const QString whole = movie("whole-for-truncation.mov", 2);
    QFile file(whole);
    file.open(QIODevice::ReadOnly);
    return fileWith("truncated.mov", file.read(600));
}

} // namespace

TEST(Opening, AMovieBecomesTheEdit) {
    Desk desk;
    desk.settings->setReadout(VantrelKit::Readout::frames);
    desk.settings->setLoopOnOpen(true);
    desk.settings->setOpeningSize(PictureFit::actual);
    FakeWindow window;
    auto model = desk.document();
    model->setWindow(&window);
    model->setDirty(false);
    const QString path = scratchPath("Clip.final.MOV");
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(movie("opening-2s.mov", 2), path));
    ASSERT_TRUE(openAndWait(*model, path));
    EXPECT_EQ(model->title(), "Clip.final");
    ASSERT_EQ(model->reel().pieces.size(), 1u);
    EXPECT_NEAR(static_cast<double>(model->reel().duration()), 2e6, 50'000);
    EXPECT_TRUE(model->reel().loop);
    EXPECT_EQ(model->readout(), VantrelKit::Readout::frames);
    EXPECT_FALSE(model->dirty());
    EXPECT_EQ(model->message(), "");
    EXPECT_EQ(desk.recent->paths().value(0), path);
    EXPECT_EQ(model->pictureSize(), QSizeF(64, 48));
    EXPECT_EQ(model->frameRate(), 25);
    EXPECT_EQ(model->videoCodec(), "avc1");
    EXPECT_EQ(window.content, QSize(800, 560)) << "the opening size applied";
    EXPECT_EQ(desk.bench.active(), model.get());
    EXPECT_TRUE(waitUntil([&] { return model->frames().size() == 1 && model->peaks().size() == 900; }));
}

TEST(Opening, FailuresSayWhyAndChangeNothing) {
    Desk desk;
    const QString fifo = scratchPath("a-pipe.mov");
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    QDir().mkpath(scratchPath("a-folder.mov"));
    struct Case {
        QString path;
        QString sentence;
    };
    const std::vector<Case> cases{
        {scratchPath("missing.mov"), "Could not open missing.mov."},
        {fileWith("notes.mov", "these are words, not a movie"), "Could not open notes.mov."},
        {truncatedMovie(), "Could not open truncated.mov."},
        // Left out of the movie formats on purpose: not a movie Halvorin opens.
        {QString::fromStdString(
             testsupport::makeMovie("animated.gif",
                                    {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=1"})
                 .string()),
         "Could not open animated.gif."},
        {fifo, "Could not open a-pipe.mov."},
        {scratchPath("a-folder.mov"), "Could not open a-folder.mov."},
    };
    auto model = desk.document();
    ASSERT_TRUE(openAndWait(*model, movie("kept.mov", 2)));
    cutSomething(*model);
    const Reel kept = model->reel();
    for (const Case& c : cases) {
        desk.prompter.answers = {1}; // Discard
        ASSERT_TRUE(waitFor(model->open(c.path), 30'000)) << c.path.toStdString();
        EXPECT_EQ(model->message(), c.sentence);
        EXPECT_TRUE(model->problem());
        Reel now = model->reel();
        now.playhead = kept.playhead; // the player may still report where it is; the edit is what counts
        EXPECT_EQ(now, kept) << c.sentence.toStdString();
        EXPECT_EQ(model->title(), "kept");
        EXPECT_TRUE(model->dirty()) << "the cuts given up are guarded again";
    }
}

TEST(Opening, AMovieCutShortBehindItsIndexOpensAndSaysWhatIsMissingWhenShown) {
    // Its index is in front and promises two seconds; only the first half of the rest was kept.
    const auto cut = testsupport::cutBehindIndex(
        testsupport::makeMovie("front-index-2s.mov", {"-i", movie("front-2s.mov", 2).toStdString(), "-c",
                                                      "copy", "-movflags", "+faststart"}),
        "cut-short.mov");
    const QString path = QString::fromStdString(cut.string());

    Desk desk;
    auto model = desk.document();
    ASSERT_TRUE(openAndWait(*model, path));
    EXPECT_EQ(model->message(), "");
    model->jump(1'900'000);
    EXPECT_TRUE(waitUntil([&] { return model->problem(); }));
    EXPECT_EQ(model->message(),
              "cut-short.mov could not be read: it is cut short and its later frames are missing.");
    // What is there still shows.
    bool shown = false;
    QObject::connect(&model->player(), &media::Player::frameAvailable, [&] { shown = true; });
    model->jump(100'000);
    EXPECT_TRUE(waitUntil([&] { return shown && model->player().currentTime() == 100'000; }));
    EXPECT_FALSE(model->player().currentVideoFrame().isNull());
}

TEST(Opening, AMovieWithoutALengthSaysSo) {
    // A raw picture stream knows no length.
    Desk desk;
    const QString path = QString::fromStdString(
        testsupport::makeMovie("nolength.h264",
                               {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-c:v",
                                "libx264", "-preset", "ultrafast", "-f", "h264"})
            .string());
    auto model = desk.document();
    waitFor(model->open(path));
    EXPECT_EQ(model->message(), "Could not read a length from nolength.h264.");
    EXPECT_TRUE(model->problem());
}

TEST(Opening, TheDiscardQuestion) {
    struct Case {
        bool ask;
        std::deque<int> answers;
        std::deque<std::optional<QString>> saves;
        bool opens;
        int questions;
    };
    const QString saved = scratchPath("discard-saved.halvorin");
    for (const Case& c : {Case{true, {2}, {}, false, 1}, Case{true, {1}, {}, true, 1},
                          Case{true, {0}, {std::nullopt}, false, 1}, Case{true, {0}, {saved}, true, 1},
                          Case{false, {}, {}, true, 0}}) {
        Desk desk;
        desk.settings->setAskBeforeDiscard(c.ask);
        desk.prompter.answers = c.answers;
        desk.prompter.savePaths = c.saves;
        auto model = desk.document();
        model->setReel(Reel::opened("/nonexistent/cuts.mov", 5'000'000));
        model->setDirty(true);
        waitFor(model->open(movie("discard-target.mov", 1)));
        settle(50);
        EXPECT_EQ(model->title() == "discard-target", c.opens);
        ASSERT_EQ(desk.prompter.questions.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(desk.prompter.questions[0].message, "Save this project before opening another movie?");
            EXPECT_EQ(desk.prompter.questions[0].buttons, (QStringList{"Save Project", "Discard", "Cancel"}));
        }
        EXPECT_EQ(model->dirty(), !c.opens);
    }
}

TEST(Opening, CutsMadeAfterTheQuestionAreAskedAboutAgain) {
    // A prompter that, once the discard question is answered, lets an edit land while the movie's length is
    // read (as a finishing drop would).
    struct Meanwhile : testsupport::ScriptedPrompter {
        std::function<void()> edit;
        int ask(const Question& question) override {
            if (edit)
                QTimer::singleShot(0, std::exchange(edit, nullptr));
            return ScriptedPrompter::ask(question);
        }
    };
    Desk desk;
    Meanwhile prompter;
    auto environment = desk.environment();
    environment.prompter = &prompter;
    PlayerModel model(environment);
    ASSERT_TRUE(openAndWait(model, movie("first.mov", 2)));
    cutSomething(model);
    prompter.answers = {1, 2}; // Discard; then, for the cuts made meanwhile, Cancel
    prompter.edit = [&] { model.addMark(); };
    ASSERT_TRUE(waitFor(model.open(movie("second.mov", 1))));
    EXPECT_EQ(prompter.questions.size(), 2);
    EXPECT_EQ(model.title(), "first");
    EXPECT_EQ(model.reel().marks.size(), 1u);
    EXPECT_TRUE(model.dirty());
}

TEST(Opening, TypedLocations) {
    struct Case {
        QString text;
        QString message;
        bool remote;
        QString title;
    };
    for (const Case& c :
         {Case{"  \n", "That location is not a URL.", false, "Halvorin"},
          Case{"just words", "That location is not a URL.", false, "Halvorin"},
          Case{"ftp://example.com/a.mov", "Open a file, or an http location.", false, "Halvorin"},
          Case{" https://Example.COM/live ", "A stream can play. Save a file before cutting it.", true,
               "example.com"}}) {
        Desk desk;
        auto model = desk.document();
        model->openLocation(c.text);
        EXPECT_EQ(model->message(), c.message) << c.text.toStdString();
        EXPECT_EQ(model->remote(), c.remote);
        EXPECT_EQ(model->title(), c.title);
        EXPECT_EQ(model->problem(), !c.remote);
    }
    Desk desk;
    auto model = desk.document();
    model->openLocation(QUrl::fromLocalFile(movie("typed.mov", 1)).toString());
    ASSERT_TRUE(waitUntil([&] { return model->title() == "typed"; }));
}

TEST(Opening, AStreamPlaysPausedAndEmpty) {
    Desk desk;
    auto model = desk.document();
    ASSERT_TRUE(openAndWait(*model, movie("before-stream.mov", 2)));
    ASSERT_TRUE(waitUntil([&] { return !model->peaks().empty() && !model->frames().empty(); }));
    model->play();
    model->openLocation("http://127.0.0.1:9/stream");
    EXPECT_FALSE(model->playing()) << "a stream opens paused";
    EXPECT_EQ(model->player().rate(), 0);
    EXPECT_EQ(model->reel(), Reel{});
    EXPECT_FALSE(model->reel().loop);
    EXPECT_TRUE(model->frames().isEmpty()) << "no thumbnails of the movie before";
    EXPECT_TRUE(model->peaks().empty()) << "no sound levels of the movie before";
    EXPECT_TRUE(model->beats().empty());
    model->play();
    EXPECT_EQ(model->statusText(), " ") << "something is open: the stream";
    model->pause();
}

TEST(Opening, EmptyingTheReelEmptiesThePlayerAndTheStrip) {
    Desk desk;
    auto model = desk.document();
    ASSERT_TRUE(openAndWait(*model, movie("to-empty.mov", 2)));
    ASSERT_TRUE(waitUntil([&] { return !model->peaks().empty() && !model->frames().empty(); }));
    model->selectAll();
    model->deleteSelection();
    EXPECT_EQ(model->player().currentItem(), nullptr);
    EXPECT_TRUE(model->frames().isEmpty());
    EXPECT_TRUE(model->peaks().empty());
    EXPECT_TRUE(model->beats().empty());
}

TEST(Drops, FilesAreHandledOneAfterAnotherInTheOrderDropped) {
    Desk desk;
    auto model = desk.document();
    const QString a = movie("drop-a.mov", 2);
    const QString b = movie("drop-b.mov", 1);
    model->receiveDrop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    EXPECT_TRUE(model->isOpening());
    ASSERT_TRUE(waitUntil([&] { return !model->isOpening(); }));
    EXPECT_EQ(model->title(), "drop-a") << "the first opens";
    ASSERT_EQ(model->reel().media.size(), 2u) << "the second is inserted, not lost";
    EXPECT_EQ(model->undoStack()->undoText(), "Insert");
    EXPECT_TRUE(model->dirty());
    model->undo();
    EXPECT_EQ(model->reel().media.size(), 1u);
}

TEST(Drops, WhatCannotBeInsertedSaysWhy) {
    Desk desk;
    auto model = desk.document();
    ASSERT_TRUE(openAndWait(*model, movie("drop-base.mov", 2)));
    const Reel kept = model->reel();
    QDir().mkpath(scratchPath("dropped-folder"));
    struct Case {
        QString path;
        QString sentence;
    };
    for (const Case& c : {Case{scratchPath("dropped-folder"), "Could not open dropped-folder."},
                          Case{fileWith("dropped.txt", "words"), "Could not open dropped.txt."}}) {
        model->receiveDrop({QUrl::fromLocalFile(c.path)});
        ASSERT_TRUE(waitUntil([&] { return !model->isOpening(); }));
        EXPECT_EQ(model->message(), c.sentence);
        EXPECT_EQ(model->reel(), kept);
    }
    model->receiveDrop({});
    model->receiveDrop({QUrl("https://example.com/a.mov")});
    EXPECT_FALSE(model->isOpening()) << "only local files are taken";
}

TEST(Drops, AProjectOpensInsteadOfBeingInserted) {
    Desk desk;
    auto writer = desk.document();
    writer->setReel(Reel::opened(movie("in-project.mov", 1).toStdString(), 1'000'000));
    const QString project = scratchPath("dropped.halvorin");
    ASSERT_TRUE(writer->writeProject(project));
    auto model = desk.document();
    ASSERT_TRUE(openAndWait(*model, movie("drop-host.mov", 2)));
    cutSomething(*model);
    desk.prompter.answers = {1};
    model->receiveDrop({QUrl::fromLocalFile(project)});
    ASSERT_TRUE(waitUntil([&] { return !model->isOpening(); }));
    EXPECT_EQ(model->title(), "dropped");
    EXPECT_EQ(desk.prompter.questions.size(), 1);
}
