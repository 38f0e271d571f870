// The feedback form as a person uses it: typing, the options, sending, and what it shows afterwards.
#include "FeedbackFixture.h"
#include "LoopbackServer.h"

#include <VantrelUi/Feedback/FeedbackView.h>

#include <Vantrel/Feedback/CrashReports.h>
#include <Vantrel/Feedback/FeedbackConfig.h>
#include <Vantrel/Look/Theme.h>

#include <Desktop/UserDefaults.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Finds a child widget by its object name. Those names are therefore a contract between the form
// and these tests: renaming one in the view breaks the lookups here.
template <class T> T* part(QWidget& view, const char* name) {
    T* found = view.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// Gives each test an empty outbox, no website and no remembered email address. A test that wants
// the website switches it on itself, and the next SetUp switches it off again.
class Form : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guiapp::ensure(true));
        outbox = feedbackfixture::freshFolder("data") + QStringLiteral("/Halvorin/outbox");
        FeedbackSender::setOutboxForTesting(outbox);
        feedbackfixture::noWebsite();
        // The address is kept in the user defaults, which outlive a form, so one typed in an
        // earlier test would otherwise fill in the field here.
        desktop::UserDefaults::standard().remove(QString::fromLatin1(FeedbackView::emailKey));
    }
    void TearDown() override {
        // Sending queued notes can go on after a form is gone, so up to five seconds are allowed
        // for it to finish before the next test changes the outbox. The result is dropped on
        // purpose: a timeout does not fail the test.
        static_cast<void>(QTest::qWaitFor([] { return !FeedbackSender::flushing(); }, 5000));
    }

    // Types with key events, as a person would, so the form's own change handling runs. The text
    // is added to what a field already holds. The default details are long enough to enable Send.
    static void fill(QWidget& view, const QString& title = QStringLiteral("Frames lost"),
                     const QString& details = QStringLiteral("After a cut the last frame is gone.")) {
        QTest::keyClicks(part<QLineEdit>(view, "title"), title);
        QTest::keyClicks(part<QPlainTextEdit>(view, "details"), details);
    }
    static void clickSend(QWidget& view) {
        QTest::mouseClick(part<QPushButton>(view, "send"), Qt::LeftButton);
    }

    QString outbox;
};

} // namespace

TEST_F(Form, EachKindHasItsOwnWords) {
    struct Case {
        FeedbackKind kind;
        const char* heading;
        const char* subheading;
        const char* another;
        int areas;
        const char* last;
    };
    const std::vector<Case> cases{
        {FeedbackKind::bug, "Report a Bug", "Tell us what went wrong.", "Report Another", 9, "Chapters"},
        {FeedbackKind::feature, "Request a Feature", "Ideas welcome, big or small.", "Suggest Another", 10,
         "Something new"},
    };
    for (const Case& c : cases) {
        FeedbackView view(c.kind);
        view.show();
        EXPECT_EQ(part<QLabel>(view, "heading")->text(), QString::fromUtf8(c.heading));
        EXPECT_EQ(part<QLabel>(view, "subheading")->text(), QString::fromUtf8(c.subheading));
        EXPECT_EQ(part<QPushButton>(view, "another")->text(), QString::fromUtf8(c.another));
        EXPECT_EQ(part<QPlainTextEdit>(view, "details")->placeholderText(),
                  FeedbackView::placeholder(c.kind));
        QComboBox* area = part<QComboBox>(view, "area");
        QStringList names;
        // Entries without text count towards count() but are not areas, so they are skipped before
        // comparing with 9 or 10.
        for (int i = 0; i < area->count(); ++i)
            if (!area->itemText(i).isEmpty())
                names.append(area->itemText(i));
        EXPECT_EQ(names.size(), c.areas);
        EXPECT_EQ(names.front(), QStringLiteral("Halvorin as a whole"));
        EXPECT_EQ(names.back(), QString::fromUtf8(c.last));
        EXPECT_EQ(view.width(), 560);
        // The note describes the system it runs on.
        EXPECT_EQ(part<QCheckBox>(view, "includeSystem")->text(),
                  "Include the app version, Linux, this computer, and the settings");
    }
}

TEST_F(Form, SendWaitsForATitleAndFiveCharacters) {
    FeedbackView view(FeedbackKind::bug);
    view.show();
    QPushButton* send = part<QPushButton>(view, "send");
    // A title of spaces alone counts as empty, so five characters of details are not yet enough.
    // The T completes the title; Backspace then leaves four characters, and the line break and two
    // spaces after it bring the text to seven without changing the four that count.
    QTest::keyClicks(part<QLineEdit>(view, "title"), QStringLiteral("   "));
    QTest::keyClicks(part<QPlainTextEdit>(view, "details"), QStringLiteral("12345"));
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClicks(part<QLineEdit>(view, "title"), QStringLiteral("T"));
    EXPECT_TRUE(send->isEnabled());
    QTest::keyClick(part<QPlainTextEdit>(view, "details"), Qt::Key_Backspace);
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClick(part<QPlainTextEdit>(view, "details"), Qt::Key_Return);
    QTest::keyClicks(part<QPlainTextEdit>(view, "details"), QStringLiteral("  "));
    EXPECT_FALSE(send->isEnabled()) << "line breaks and spaces do not count";
    EXPECT_TRUE(part<QPushButton>(view, "cancel")->isEnabled());
}

TEST_F(Form, WithoutAWebsiteTheNoteIsSavedAndCounted) {
    FeedbackView view(FeedbackKind::bug);
    view.show();
    EXPECT_FALSE(part<QLabel>(view, "waiting")->isVisible());
    fill(view);
    // Taken before sending, because the form is swapped for a shorter page afterwards.
    const int formHeight = view.height();
    QTest::keyClick(part<QLineEdit>(view, "title"), Qt::Key_Return); // Return in a field sends
    // No waiting is needed: without a website the note goes straight to the outbox, and the form
    // is done by the time the key press returns.
    EXPECT_TRUE(view.done());
    // Layout changes are normally applied later from the event loop; this applies them now, so the
    // height below is the new one.
    view.layout()->activate();
    EXPECT_LT(view.height(), formHeight) << "the window is as tall as the page it shows";
    EXPECT_EQ(part<QLabel>(view, "doneText")->text(),
              QStringLiteral("Saved on this computer. This build is not connected to the website yet."));
    EXPECT_EQ(FeedbackSender::queuedCount(), 1);

    // A new form, even of the other kind, counts the note the first one left in the outbox.
    FeedbackView next(FeedbackKind::feature);
    next.show();
    EXPECT_TRUE(part<QLabel>(next, "waiting")->isVisible());
    EXPECT_EQ(part<QLabel>(next, "waiting")->text(), QStringLiteral("1 note waiting to send."));
}

TEST_F(Form, OutcomesFromTheWebsite) {
    LoopbackServer server;
    feedbackfixture::useWebsite(server.url());
    struct Case {
        LoopbackServer::Reply reply;
        bool done;
        QString text;
        bool error;
    };
    // Success shows the reference if the reply carries one. A 503 also counts as done, with the
    // website's own words, since such a note is kept for later. A 422 refuses the note itself, so
    // trying again unchanged would not help: the form stays open and shows an error.
    const std::vector<Case> cases{
        {{201, R"({"ticket":"HV-12"})"}, true, QStringLiteral("Sent. Thank you. Reference: HV-12"), false},
        {{200}, true, QStringLiteral("Sent. Thank you."), false},
        {{503, R"({"error":"Down for a moment."})"}, true, QStringLiteral("Down for a moment."), false},
        {{422, R"({"error":"Too short."})"}, false, QStringLiteral("Too short."), true},
    };
    for (const Case& c : cases) {
        server.answerAll(c.reply);
        FeedbackView view(FeedbackKind::bug);
        view.show();
        fill(view);
        // Read before sending, to show further down that a refused note keeps its id.
        const QString id = view.draft().reportId;
        clickSend(view);
        // The reply can only arrive through the event loop, which does not run between the click
        // and these checks, so the sending state can be seen reliably.
        EXPECT_TRUE(view.sending());
        EXPECT_EQ(part<QPushButton>(view, "send")->text(), QStringLiteral("Sending\u2026"));
        EXPECT_FALSE(part<QPushButton>(view, "send")->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.sending(); }, 10000));
        EXPECT_EQ(view.done(), c.done);
        EXPECT_EQ(view.result(), c.text);
        EXPECT_EQ(view.resultIsError(), c.error);
        if (c.done) {
            EXPECT_EQ(part<QLabel>(view, "doneText")->text(), c.text);
            continue;
        }
        // Refused: everything as typed, the message in the fail colour, and Send ready for another try.
        EXPECT_EQ(part<QLineEdit>(view, "title")->text(), QStringLiteral("Frames lost"));
        EXPECT_EQ(part<QLabel>(view, "result")->text(), c.text);
        EXPECT_TRUE(part<QLabel>(view, "result")->isVisible());
        EXPECT_TRUE(part<QLabel>(view, "result")->styleSheet().contains(Theme::fail().name(QColor::HexArgb)));
        EXPECT_TRUE(part<QPushButton>(view, "send")->isEnabled());
        EXPECT_EQ(view.draft().reportId, id);
    }
}

// A note that cannot be written into the outbox is refused in words, the form stays as typed, and once the
// folder can be made the same note is sent again and kept.
TEST_F(Form, ANoteThatCannotBeKeptIsRefusedAndCanBeSentAgain) {
    LoopbackServer server;
    server.answerAll({503});
    struct Case {
        const char* road;
        bool website;
        QString text;
    };
    // Both roads end at the same blocked outbox. Without a website the note goes there directly;
    // with one, the 503 comes first, and as its reply has no message the form writes its own with
    // the status code and adds the reason the saving failed.
    const std::vector<Case> cases{
        {"no website", false, QStringLiteral("The note could not be saved: Not a directory.")},
        {"the website is down", true,
         QStringLiteral(
             "The website couldn't take it right now (HTTP 503). The note could not be saved: Not a "
             "directory.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        if (c.website)
            feedbackfixture::useWebsite(server.url());
        else
            feedbackfixture::noWebsite();
        // A plain file where the outbox should be: nothing can be written into it.
        const QString parent = feedbackfixture::freshFolder("blocked");
        const QString blocked = parent + QStringLiteral("/outbox");
        feedbackfixture::writeFile(blocked, "in the way");
        FeedbackSender::setOutboxForTesting(blocked);
        FeedbackView view(FeedbackKind::bug);
        view.show();
        fill(view);
        const QString id = view.draft().reportId;
        clickSend(view);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.sending(); }, 10000));
        EXPECT_FALSE(view.done());
        // A missing result is compared as empty text, so it fails with a readable difference
        // instead of throwing.
        EXPECT_EQ(view.result().value_or(QString()).toStdString(), c.text.toStdString());
        EXPECT_TRUE(view.resultIsError());
        EXPECT_TRUE(part<QLabel>(view, "result")->isVisible());
        EXPECT_EQ(part<QLineEdit>(view, "title")->text(), QStringLiteral("Frames lost"));
        EXPECT_EQ(part<QPlainTextEdit>(view, "details")->toPlainText(),
                  QStringLiteral("After a cut the last frame is gone."));
        EXPECT_TRUE(part<QPushButton>(view, "send")->isEnabled());

        // With the plain file gone the outbox folder can be made, so the second try has somewhere
        // to write.
        QFile::remove(blocked);
        clickSend(view);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.sending(); }, 10000));
        // The website still answers 503 on the second road, so done here means kept in the outbox,
        // not delivered.
        EXPECT_TRUE(view.done());
        EXPECT_FALSE(view.resultIsError());
        // Files in the outbox are named after the report id, so finding the first id proves that
        // the retry did not start a new note.
        EXPECT_TRUE(QFile::exists(blocked + u'/' + id + QStringLiteral(".json"))) << "the same note is kept";
    }
}

TEST_F(Form, TheCrashToggleBelongsToBugFormsWithARecentCrash) {
    const QString folder = CrashReports::folder();
    QDir().mkpath(folder);
    const QString report = folder + QStringLiteral("/Halvorin-test.ips");
    {
        // This form is gone before the report is written, so it shows the state without a crash;
        // the next one is built with the report in place.
        FeedbackView bug(FeedbackKind::bug);
        bug.show();
        EXPECT_FALSE(part<QCheckBox>(bug, "includeCrash")->isVisible());
        EXPECT_FALSE(bug.draft().crash);
    }
    // A report is two JSON documents on separate lines, a header and then the body.
    feedbackfixture::writeFile(report, R"({"app_version":"0.1"})"
                                       "\n"
                                       R"({"exception":{"signal":"SIGSEGV"}})");
    FeedbackView bug(FeedbackKind::bug);
    bug.show();
    QCheckBox* toggle = part<QCheckBox>(bug, "includeCrash");
    EXPECT_TRUE(toggle->isVisible());
    // The date is the first ten characters of the ISO form, in UTC. The report names no date of
    // its own, so today is expected for a file written just now.
    EXPECT_EQ(toggle->text(), QStringLiteral("Include the most recent Halvorin crash (") +
                                  QDateTime::currentDateTimeUtc().toString(Qt::ISODate).left(10) + u')');
    FeedbackView feature(FeedbackKind::feature);
    feature.show();
    EXPECT_FALSE(part<QCheckBox>(feature, "includeCrash")->isVisible());
    EXPECT_FALSE(feature.draft().crash) << "a feature form reads no crash";
    // The report lies in the real crash folder rather than the test's outbox, so it has to be
    // removed or later bug forms would offer it.
    QFile::remove(report);
}

TEST_F(Form, ThePreviewShowsTheNoteAsItWillGo) {
    FeedbackView view(FeedbackKind::feature);
    view.show();
    QPlainTextEdit* preview = part<QPlainTextEdit>(view, "preview");
    EXPECT_FALSE(preview->isVisible());
    // 205 characters are typed and 200 expected. The quotes on both sides of the text looked for
    // below make the count exact: one x more or less would not match.
    fill(view, QString(205, u'x'));
    QTest::mouseClick(part<QToolButton>(view, "whatsSent"), Qt::LeftButton);
    ASSERT_TRUE(preview->isVisible());
    EXPECT_TRUE(preview->toPlainText().contains(QStringLiteral("\"title\": \"") + QString(200, u'x') + u'"'));
    EXPECT_TRUE(preview->toPlainText().contains(QStringLiteral("\"system\"")));
    // The last entry, Something new, goes out under the short key new. The preview is already
    // open, so this also shows that it follows later changes.
    part<QComboBox>(view, "area")->setCurrentIndex(part<QComboBox>(view, "area")->count() - 1);
    EXPECT_TRUE(preview->toPlainText().contains(QStringLiteral("\"area\": \"new\"")));
    // Unticking the box has to take out both the system and the diagnostics parts.
    QTest::mouseClick(part<QCheckBox>(view, "includeSystem"), Qt::LeftButton);
    EXPECT_FALSE(preview->toPlainText().contains(QStringLiteral("\"system\"")));
    EXPECT_FALSE(preview->toPlainText().contains(QStringLiteral("\"diagnostics\"")));
}

TEST_F(Form, AnotherNoteKeepsTheChoicesAndTheEmailIsRemembered) {
    FeedbackView view(FeedbackKind::bug);
    view.show();
    fill(view);
    QTest::keyClicks(part<QLineEdit>(view, "email"), QStringLiteral(" me@example.org "));
    // An index into the whole box, blank entries included; only its being the same afterwards
    // matters.
    part<QComboBox>(view, "area")->setCurrentIndex(3);
    QTest::mouseClick(part<QCheckBox>(view, "includeSystem"), Qt::LeftButton);
    const QString first = view.draft().reportId;
    clickSend(view);
    ASSERT_TRUE(view.done());
    // Starting another note clears what belongs to the old one (title, details, result) and draws
    // a new id, while the area, the system box and the address stay.
    QTest::mouseClick(part<QPushButton>(view, "another"), Qt::LeftButton);
    EXPECT_FALSE(view.done());
    EXPECT_TRUE(part<QLineEdit>(view, "title")->text().isEmpty());
    EXPECT_TRUE(part<QPlainTextEdit>(view, "details")->toPlainText().isEmpty());
    EXPECT_FALSE(view.result());
    EXPECT_NE(view.draft().reportId, first);
    EXPECT_EQ(part<QComboBox>(view, "area")->currentIndex(), 3);
    EXPECT_FALSE(part<QCheckBox>(view, "includeSystem")->isChecked());
    EXPECT_EQ(part<QLineEdit>(view, "email")->text(), QStringLiteral(" me@example.org "));

    FeedbackView later(FeedbackKind::feature);
    // The address is remembered exactly as typed, spaces included.
    EXPECT_EQ(part<QLineEdit>(later, "email")->text(), QStringLiteral(" me@example.org "));
    // Typed into a form that is not shown, at the end of the filled-in text. The first form is
    // still alive and has to pick up the x.
    QTest::keyClicks(part<QLineEdit>(later, "email"), QStringLiteral("x"));
    EXPECT_EQ(part<QLineEdit>(view, "email")->text(), QStringLiteral(" me@example.org x"))
        << "an open form follows the address typed in another";
}

TEST_F(Form, ClosingTheWindowWhileSendingStillKeepsTheNote) {
    // The window deletes itself when closed, so the test holds a pointer that turns null then and
    // does not delete it.
    QPointer<FeedbackView> window = FeedbackView::makeWindow(FeedbackKind::bug);
    window->show();
    LoopbackServer server;
    server.answerAll({500, {}, LoopbackServer::Reply::Mode::answer, 200});
    feedbackfixture::useWebsite(server.url());
    fill(*window);
    // Read now, because the draft goes away with the window.
    const QString id = window->draft().reportId;
    clickSend(*window);
    QTest::keyClick(part<QLineEdit>(*window, "title"), Qt::Key_Escape); // Escape cancels: the window goes
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    // A 500 is handled like a 503, so the note ends up in the outbox. The file may appear only
    // after the window is gone, which means the sending must not depend on the form.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFile::exists(outbox + u'/' + id + QStringLiteral(".json")); }, 10000));
}
