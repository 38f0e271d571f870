// The project file: its form, atomic saving with a forced extension, bookmarks, the close question, and
// every way a project can fail to open.
#include "DocumentFixture.h"

#include <Vantrel/Document/Bookmark.h>
#include <Vantrel/Document/ProjectFile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace vantrel;
using testsupport::freshFolder;
using namespace docfixture;
using VantrelKit::Reel;

namespace {

// A file that cannot be opened reads as empty bytes, so comparing the result with real content
// fails for a missing file just as it does for a changed one.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the folders on the way and replaces what the file held. The file closes as the function
// returns, so a caller can read the bytes at once. A failed ASSERT leaves only this helper: the
// calling test is marked failed but goes on.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// An edit with something in several optional places: a selection from 0.5 to 1.5 s of a 2 s movie,
// a mark inside it at 0.7 s, and a turn. Some tests pass a path where no movie lies. The mark gets
// a new random id in each call, so a test compares with the reel it kept, not with a second
// call's.
Reel sampleReel(const QString& moviePath) {
    Reel reel = Reel::opened(moviePath.toStdString(), 2'000'000);
    reel.selection = VantrelKit::Selection{500'000, 1'500'000};
    reel.marks.push_back({VantrelKit::Uuid::random(), 700'000, "Here"});
    reel.quarterTurns = -1;
    return reel;
}

} // namespace

TEST(ProjectFile, WrittenPrettyWithSortedKeysAndReadBackExactly) {
    Desk desk;
    const QString folder = freshFolder("form");
    const QString moviePath = movie("project-form.mov", 2);
    auto model = desk.document();
    model->setReel(sampleReel(moviePath));
    const QString path = folder + "/cut.halvorin";
    ASSERT_TRUE(model->writeProject(path));
    const QByteArray bytes = contents(path);
    // Sorting puts the reel before the version at the top level. Without a version indexOf would
    // give -1 on the right side, and the comparison would fail.
    EXPECT_LT(bytes.indexOf("\"reel\""), bytes.indexOf("\"version\": 1"));
    const char* keys[] = {"audioEnabled", "flipHorizontal", "flipVertical", "loop",
                          "marks",        "media",          "pieces",       "playSelectionOnly",
                          "playhead",     "quarterTurns",   "selection",    "videoEnabled"};
    // Each key must first appear after the one before it in the sorted list. The quotes are part
    // of the search, so a key is not found inside a longer word.
    for (std::size_t i = 1; i < std::size(keys); ++i)
        EXPECT_LT(bytes.indexOf(QByteArray("\"") + keys[i - 1] + "\""),
                  bytes.indexOf(QByteArray("\"") + keys[i] + "\""))
            << keys[i];
    // The two-space indent and the line breaks matter to DecodingRefusesWhatIsNoProject too, whose
    // replacements search for this exact text.
    EXPECT_TRUE(bytes.contains("\n  \"reel\": {\n")) << "pretty-printed";

    // Read back, the reel is the same (with the fresh bookmark), and written again it is byte for byte equal.
    auto read = ProjectFile::read(path);
    ASSERT_TRUE(read);
    // Writing adds the bookmark to what goes into the file and not to the model's reel, so the
    // expected reel needs it put in by hand. The movie has not changed since the save, so making
    // the bookmark again gives the same one.
    Reel expected = model->reel();
    expected.media[0].bookmark = Bookmark::make(moviePath);
    EXPECT_EQ(*read, expected);
    EXPECT_EQ(QByteArray::fromStdString(ProjectFile::encode(*read)), bytes);
    EXPECT_FALSE(model->reel().media[0].bookmark) << "the document's own reel is not changed";
}

TEST(ProjectFile, DecodingRefusesWhatIsNoProject) {
    // Every case below is this text with one thing altered. Decoding looks only at the bytes, so
    // the movie path need not exist. If a replacement that should spoil the project found nothing
    // to replace, the project would still open and its case would fail.
    const QByteArray good = QByteArray::fromStdString(ProjectFile::encode(Reel::opened("/m/a.mov", 5)));
    struct Case {
        const char* what;
        QByteArray bytes;
        bool opens;
    };
    QByteArray version7 = good;
    version7.replace("\"version\": 1", "\"version\": 7");
    QByteArray noVersion = good;
    noVersion.replace(",\n  \"version\": 1", "");
    QByteArray textVersion = good;
    textVersion.replace("\"version\": 1", "\"version\": \"1\"");
    // The largest signed 64-bit number with three more digits, about a thousand times too big for
    // a time.
    QByteArray hugePlayhead = good;
    hugePlayhead.replace("\"playhead\": 0", "\"playhead\": 9223372036854775807999");
    QByteArray fractional = good;
    fractional.replace("\"playhead\": 0", "\"playhead\": 0.5");
    // The second and third changed forms both add an unknown key "x": with an empty array it
    // opens, with deeply nested arrays it does not, so it is the depth that is refused and not the
    // key. QByteArray(good) is altered as a copy, which leaves good as it was for the cases after
    // it.
    for (const Case& c :
         {Case{"the written form", good, true}, Case{"any version number", version7, true},
          Case{"extra keys", QByteArray(good).replace("{\n  \"reel\"", "{\"x\": [],\n  \"reel\""), true},
          Case{"nested deeper than a project",
               QByteArray(good).replace("{\n  \"reel\"", "{\"x\": [[[[[[[[[[]]]]]]]]]],\n  \"reel\""), false},
          Case{"no version", noVersion, false}, Case{"a version that is text", textVersion, false},
          Case{"a number beyond 64 bits", hugePlayhead, false},
          Case{"a fraction for a time", fractional, false}, Case{"not JSON", "movie", false},
          Case{"an array", "[]", false}, Case{"no reel", "{\"version\": 1}", false},
          Case{"a reel of the wrong type", "{\"reel\": 3, \"version\": 1}", false}, Case{"empty", "", false}})
        EXPECT_EQ(ProjectFile::decode(c.bytes).has_value(), c.opens) << c.what;
}

TEST(ProjectFile, DecodingRefusesValuesNoEditCanMake) {
    struct Case {
        const char* what;
        std::function<void(Reel&)> change;
        bool opens;
    };
    // The cases stand on both sides of each limit: a length of 0 opens and -1 does not, and a
    // selection may end where it starts but not before.
    for (const Case& c : {
             Case{"as opened", [](Reel&) {}, true},
             Case{"an empty selection",
                  [](Reel& r) {
                      r.selection = VantrelKit::Selection{2, 2};
                  },
                  true},
             Case{"a piece without length", [](Reel& r) { r.pieces[0].sourceDuration = 0; }, true},
             Case{"a selection that ends before it starts",
                  [](Reel& r) {
                      // Both ends lie within the 5 s movie, so only their order can be the reason
                      // for refusing it.
                      r.selection = VantrelKit::Selection{5'000'000, 0};
                  },
                  false},
             Case{"a selection before the start",
                  [](Reel& r) {
                      // The end comes after the start here, which leaves the negative start as the
                      // only thing wrong.
                      r.selection = VantrelKit::Selection{-1, 9};
                  },
                  false},
             Case{"a negative timeline length", [](Reel& r) { r.pieces[0].timelineDuration = -5'000'000; },
                  false},
             Case{"a negative source length", [](Reel& r) { r.pieces[0].sourceDuration = -1; }, false},
             Case{"a source start before the movie", [](Reel& r) { r.pieces[0].sourceStart = -1; }, false},
         }) {
        // Built anew for each case, so that no change carries over. Encoding writes the bad value
        // down as it is, and it is the decoding that has to refuse it.
        Reel reel = Reel::opened("/m/a.mov", 5'000'000);
        c.change(reel);
        EXPECT_EQ(ProjectFile::decode(QByteArray::fromStdString(ProjectFile::encode(reel))).has_value(),
                  c.opens)
            << c.what;
    }
}

TEST(ProjectFile, OversizedFilesAreNotRead) {
    const QString path = freshFolder("big") + "/big.halvorin";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte over the limit, to test its very edge. Resizing sets the length without the test
    // having to build that much content.
    ASSERT_TRUE(file.resize(ProjectFile::maximumSize + 1));
    file.close();
    EXPECT_FALSE(ProjectFile::read(path));
}

TEST(ProjectFile, SavingForcesTheExtensionSoAMovieIsNeverOverwritten) {
    Desk desk;
    const QString folder = freshFolder("force");
    const QString target = folder + "/clip.mov";
    write(target, "the movie's own bytes");
    auto model = desk.document();
    // The reel's own source is also the path picked in the save panel, so a save that took the
    // path literally would replace the movie being edited.
    model->setReel(sampleReel(target));
    model->setDirty(true);
    desk.prompter.savePaths = {target};
    // The scripted panel applies the suffix like the real one; the document applies it again regardless.
    EXPECT_TRUE(model->saveProjectModal());
    EXPECT_EQ(contents(target), "the movie's own bytes");
    EXPECT_TRUE(QFileInfo::exists(target + ".halvorin"));
    EXPECT_FALSE(model->dirty());
    EXPECT_EQ(model->message(), "Saved the project. The movie files were not changed.");
    // value(0) gives an empty string when the list is empty, so a project that was not noted shows
    // as a failed comparison and not as a crash.
    EXPECT_EQ(desk.recent->paths().value(0), target + ".halvorin");
    ASSERT_EQ(desk.prompter.savePanels.size(), 1);
    EXPECT_EQ(desk.prompter.savePanels[0].suggestedName, "Halvorin.halvorin");
    EXPECT_EQ(desk.prompter.savePanels[0].prompt, "Save Project");
    // The suffix is compared without regard to case, so a name that already carries it in capitals
    // does not get a second one.
    EXPECT_EQ(withForcedSuffix("/a/Cut.HALVORIN", "halvorin"), "/a/Cut.HALVORIN");
}

TEST(ProjectFile, AFailedSaveSaysSoAndLeavesTheTargetAlone) {
    Desk desk;
    auto model = desk.document();
    model->setDirty(true);
    // The folders on this path are not there, and saving does not create them. The message below
    // is a fixed sentence followed by the system's own text for the error.
    desk.prompter.savePaths = {scratchPath("no-such-folder/deeper/cut.halvorin")};
    EXPECT_FALSE(model->saveProjectModal());
    EXPECT_EQ(model->message(), "Could not save the project. No such file or directory.");
    EXPECT_TRUE(model->problem());
    EXPECT_TRUE(model->dirty());

    // An empty optional stands for a panel closed without a choice. The recent list is checked
    // after both attempts, since neither a failed nor a cancelled save may add to it.
    desk.prompter.savePaths = {std::nullopt};
    EXPECT_FALSE(model->saveProjectModal()) << "cancelled";
    EXPECT_EQ(desk.recent->paths().size(), 0);
}

// Saving over a project on a full disk: the older project stays whole and the document stays dirty.
TEST(ProjectFile, SavingOverAProjectOnAFullDiskKeepsTheOlderOne) {
    Desk desk;
    auto model = desk.document();
    const QString folder = freshFolder("full-disk");
    const QString path = folder + "/p.halvorin";
    model->setReel(sampleReel("/movies/clip.mov"));
    model->setDirty(true);
    desk.prompter.savePaths = {path};
    ASSERT_TRUE(model->saveProjectModal());
    // Serves twice: its size becomes the limit for the next save, and its bytes are what must
    // still be on the disk afterwards.
    const QByteArray saved = contents(path);

    Reel more = model->reel();
    // Forty marks from 0 to 0.39 s, enough to make the new project longer than the saved one and
    // so push it over the limit.
    for (int i = 0; i < 40; ++i)
        more.marks.push_back({VantrelKit::Uuid::random(), i * 10'000, "More"});
    model->setReel(more);
    model->setDirty(true);
    desk.prompter.savePaths = {path};
    {
        // No file may grow past the older project: the new one, being longer, does not fit.
        const testsupport::FileSizeLimit full(rlim_t(saved.size()));
        EXPECT_FALSE(model->saveProjectModal());
    }
    EXPECT_EQ(model->message(), "Could not save the project. File too large.");
    EXPECT_TRUE(model->problem());
    EXPECT_TRUE(model->dirty());
    EXPECT_EQ(contents(path), saved);
    // Hidden entries are listed as well, so a temporary file left behind by the failed save would
    // show up here even under a dot name.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"p.halvorin"});
}

// The three bytes are an old bookmark whose movie is gone. None can be made for a missing file,
// and the project is written without one instead of carrying the old one along.
TEST(ProjectFile, SavingWithoutASourceDropsItsBookmark) {
    Desk desk;
    auto model = desk.document();
    Reel reel = sampleReel("/nonexistent/gone.mov");
    reel.media[0].bookmark = VantrelKit::Bytes{1, 2, 3};
    model->setReel(reel);
    const QString path = freshFolder("nobookmark") + "/cut.halvorin";
    ASSERT_TRUE(model->writeProject(path));
    auto read = ProjectFile::read(path);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->media[0].bookmark);
}

TEST(Bookmark, FindsAMovieMovedBesideTheProjectAndNeverAnotherFile) {
    const QString source = freshFolder("source") + "/clip.mov";
    write(source, "movie bytes");
    const auto bookmark = Bookmark::make(source);
    ASSERT_TRUE(bookmark);
    const QString projectFolder = freshFolder("projects");
    const QString project = projectFolder + "/cut.halvorin";
    EXPECT_EQ(Bookmark::resolve(*bookmark, project), source) << "still in place";

    // Renaming keeps the size and the modification time, so the moved file still matches its
    // bookmark though its path has changed.
    ASSERT_TRUE(QFile::rename(source, projectFolder + "/clip.mov"));
    EXPECT_EQ(Bookmark::resolve(*bookmark, project), projectFolder + "/clip.mov");

    // Another file of the same name (other size) beside a second project is refused.
    const QString otherFolder = freshFolder("other");
    write(otherFolder + "/clip.mov", "different bytes, different size");
    EXPECT_EQ(Bookmark::resolve(*bookmark, otherFolder + "/cut.halvorin"), std::nullopt);

    // The last entry has all three fields in their right types and is refused for its relative
    // path. Each of the others already fails in its form.
    for (const char* junk : {"", "not json", "[]", "{\"path\": 3}",
                             "{\"path\": \"relative/clip.mov\", \"size\": 1, "
                             "\"modified\": 1}"}) {
        const std::string text = junk;
        EXPECT_EQ(Bookmark::resolve(VantrelKit::Bytes(text.begin(), text.end()), project), std::nullopt)
            << junk;
    }
}

TEST(ProjectFile, OpeningAProjectFindsAMovedSource) {
    Desk desk;
    const QString original = movie("moved-source.mov", 2);
    const QString folder = freshFolder("moved");
    // The copy is the one that moves, so the movie made for the test stays in its place.
    const QString copy = freshFolder("elsewhere") + "/moved-source.mov";
    ASSERT_TRUE(QFile::copy(original, copy));
    auto writer = desk.document();
    writer->setReel(sampleReel(copy));
    const QString project = folder + "/Cut.HALVORIN";
    ASSERT_TRUE(writer->writeProject(project));
    // Moved only after the project was written: saving needed the file there to make its bookmark.
    // The path in the project now leads nowhere, and the movie is found by its name beside the
    // project.
    ASSERT_TRUE(QFile::rename(copy, folder + "/moved-source.mov"));

    auto model = desk.document();
    ASSERT_TRUE(openAndWait(*model, project));
    EXPECT_EQ(model->title(), "Cut");
    EXPECT_EQ(QString::fromStdString(model->reel().media[0].path), folder + "/moved-source.mov");
    EXPECT_FALSE(model->problem()) << model->message().toStdString();
    // Finding the movie at a new path does not count as an edit, so closing this document would
    // ask nothing.
    EXPECT_FALSE(model->dirty());
    EXPECT_EQ(model->reel().quarterTurns, -1);
}

TEST(ProjectFile, OpeningAProjectThatIsNoneLeavesEverythingAsItWas) {
    Desk desk;
    const QString folder = freshFolder("bad");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    Reel backwards = Reel::opened("/nonexistent/a.mov", 5'000'000);
    // This one is well-formed JSON with every key in place, and fails only because its selection
    // ends before it starts.
    backwards.selection = VantrelKit::Selection{5'000'000, 0};
    for (const Case& c :
         {Case{"text.halvorin", "hello"}, Case{"nokeys.halvorin", "{}"},
          Case{"hostile.halvorin", "{\"reel\": {\"playhead\": 1e400}, \"version\": 1}"},
          Case{"backwards.halvorin", QByteArray::fromStdString(ProjectFile::encode(backwards))}}) {
        write(folder + "/" + c.name, c.bytes);
        auto model = desk.document();
        const Reel reel = sampleReel("/nonexistent/a.mov");
        model->setReel(reel);
        model->setDirty(true);
        // The document is dirty, so opening asks first, and 1 is the index of "Don't Save". That
        // answer gives up the cuts, yet when the project then fails to open they are still there
        // and the document must be dirty again.
        desk.prompter.answers = {1}; // Discard
        waitFor(model->open(folder + "/" + c.name));
        EXPECT_EQ(model->message(), "Could not open that project.") << c.name;
        EXPECT_TRUE(model->problem());
        EXPECT_TRUE(model->dirty()) << "the cuts are guarded again";
        EXPECT_EQ(model->reel(), reel);
        EXPECT_EQ(model->title(), "Halvorin");
    }
    auto model = desk.document();
    waitFor(model->open(folder + "/missing.halvorin"));
    EXPECT_EQ(model->message(), "Could not open that project.");
}

TEST(CloseQuestion, AnswersAndTheirEffects) {
    struct Case {
        bool dirty, ask;
        std::deque<int> answers;
        std::deque<std::optional<QString>> saves;
        CloseAnswer expected;
        bool dirtyAfter;
        int questions;
    };
    const QString target = freshFolder("close") + "/kept.halvorin";
    // Answers are button indexes: 0 saves, 1 discards, 2 cancels. Saving and then closing the save
    // panel without a path counts as cancel, and so does a question left without an answer, as in
    // the last case. With asking turned off a dirty document is discarded without a question. The
    // document stays dirty exactly where the result is cancel.
    for (const Case& c : {Case{false, true, {}, {}, CloseAnswer::proceed, false, 0},
                          Case{true, false, {}, {}, CloseAnswer::discarded, false, 0},
                          Case{true, true, {2}, {}, CloseAnswer::cancel, true, 1},
                          Case{true, true, {1}, {}, CloseAnswer::discarded, false, 1},
                          Case{true, true, {0}, {std::nullopt}, CloseAnswer::cancel, true, 1},
                          Case{true, true, {0}, {target}, CloseAnswer::proceed, false, 1},
                          Case{true, true, {}, {}, CloseAnswer::cancel, true, 1}}) {
        // A new desk for each case, so the questions counted below are those of this case alone.
        Desk desk;
        desk.settings->setAskBeforeDiscard(c.ask);
        desk.prompter.answers = c.answers;
        desk.prompter.savePaths = c.saves;
        auto model = desk.document();
        model->setDirty(c.dirty);
        EXPECT_EQ(model->confirmClose(), c.expected);
        EXPECT_EQ(model->dirty(), c.dirtyAfter);
        // Must stop the test on a wrong count, because the lines below read the first question.
        ASSERT_EQ(desk.prompter.questions.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(desk.prompter.questions[0].message, "Save this project before closing?");
            EXPECT_EQ(desk.prompter.questions[0].buttons,
                      (QStringList{"Save Project", "Don't Save", "Cancel"}));
        }
    }
}
