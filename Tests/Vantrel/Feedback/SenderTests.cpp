// The sender against a scripted website on this computer: the request, the reply table, the outbox.
#include "FeedbackFixture.h"
#include "LoopbackServer.h"

#include <Vantrel/Feedback/FeedbackConfig.h>
#include <Vantrel/Feedback/FeedbackSender.h>

#include <Desktop/UserDefaults.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantrel;
using namespace std::chrono_literals;
using Mode = LoopbackServer::Reply::Mode;
using Outcome = FeedbackSender::Outcome;
using feedbackfixture::readFile;
using feedbackfixture::writeFile;

namespace vantrel::FeedbackSender {
void PrintTo(const Outcome& o, std::ostream* out) {
    *out << (o.kind == Outcome::Kind::sent     ? "sent "
             : o.kind == Outcome::Kind::queued ? "queued "
                                               : "rejected ")
         << o.ticket.value_or(QStringLiteral("<none>")).toStdString() << " " << o.text.toStdString();
}
} // namespace vantrel::FeedbackSender

namespace {

// Everything but the id is fixed, so two calls with the same id build equal notes;
// ASentNoteStartsAFlush relies on that when it rebuilds the queued note to compare bodies. The
// default argument is evaluated on each call, so notes made without an id get different outbox
// files.
FeedbackPayload note(const QString& id = QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    FeedbackPayload p;
    p.id = id;
    p.title = QStringLiteral("Cut loses a frame");
    p.description = QStringLiteral("See /tmp/x.mov");
    p.app.version = FeedbackConfig::version();
    p.createdAt = QStringLiteral("2025-01-02T03:04:05Z");
    return p;
}

// Gives only the nine permission bits, or -1 when stat fails, so a missing file can't match an
// expected mode by accident.
int mode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

class Sender : public ::testing::Test {
protected:
    // The outbox, timeout and website are settings of the sender that outlive a test, so each one
    // is set again here; some tests shorten the timeout to 300 ms or take the website away. A
    // failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(application);
        useFreshOutbox();
        FeedbackSender::setTimeoutForTesting(FeedbackSender::standardTimeout);
        feedbackfixture::useWebsite(server.url());
    }
    // GoogleTest calls this before it destroys the fixture, so the server is still there to answer
    // a flush that is winding down. The result of the wait is dropped: a flush that takes longer
    // than five seconds does not fail the test here.
    void TearDown() override {
        // Nothing of this test may still be running when the next one starts.
        static_cast<void>(QTest::qWaitFor([] { return !FeedbackSender::flushing(); }, 5000));
    }

    // Only picks the paths and hands the outbox to the sender; it makes neither the Halvorin
    // folder nor the outbox itself. Tests that put files there by hand call mkpath first, and the
    // permission test relies on the sender making both folders.
    void useFreshOutbox() {
        parent = feedbackfixture::freshFolder("data") + QStringLiteral("/Halvorin");
        outbox = parent + QStringLiteral("/outbox");
        FeedbackSender::setOutboxForTesting(outbox);
    }

    // Turns the callback into a return value by running the event loop until it fires. It also
    // works when the callback runs inside send(), because qWaitFor tests its condition before it
    // waits. If no answer comes, the returned "no outcome" rejection makes the caller's comparison
    // fail instead of reading an empty optional.
    Outcome sendAndWait(const FeedbackPayload& p) {
        std::optional<Outcome> outcome;
        int calls = 0;
        FeedbackSender::send(p, [&](const Outcome& o) {
            outcome = o;
            ++calls;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
        EXPECT_EQ(calls, 1);
        return outcome.value_or(Outcome::rejected(QStringLiteral("no outcome")));
    }

    // The argument is the total length of server.requests, not the number of new requests, so
    // callers either clear the list first or pass the old size plus one. Both conditions matter:
    // the last request reaches the server before its reply has been handled, and only the end of
    // the flush means the outbox is up to date. The >= lets surplus requests through to the
    // caller's exact size check.
    void flushAndWait(qsizetype requests) {
        FeedbackSender::flushOutbox();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !FeedbackSender::flushing() && server.requests.size() >= requests; }, 10000));
        QTest::qWait(50); // a stray extra request would show up now
    }

    // Hidden files and folders are included so that a leftover temporary file shows up in the
    // comparison. Sorting makes the result comparable with a fixed list, unlike listingOrder().
    QStringList outboxNames() const {
        QStringList names =
            QDir(outbox).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }
    // The listing order, which is the order a flush goes in.
    QStringList listingOrder() const {
        // Unsorted leaves the order to the file system, so it need not be alphabetical or the
        // order of queueing. Tests therefore read it from the disk after queueing instead of
        // assuming it.
        QStringList names;
        for (const QFileInfo& entry : QDir(outbox).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted))
            if (entry.suffix() == QStringLiteral("json"))
                names.append(entry.fileName());
        return names;
    }
    // Puts notes straight into the outbox without sending a request. The id doubles as the file
    // name, so "a" becomes a.json.
    void queueFiles(const QStringList& ids) {
        for (const QString& id : ids)
            FeedbackSender::queue(note(id).requestJson(), id);
    }

    const bool application = guiapp::ensure(); // before the server: its socket needs the event loop
    LoopbackServer server;
    QString parent;
    QString outbox;
};

} // namespace

TEST_F(Sender, PostsOneRequestOfTheExactShape) {
    const FeedbackPayload p = note();
    // A 500 is the reply that would tempt a client to retry. It also queues the note instead of
    // sending it, so no flush starts that could add a second request.
    server.answerAll({500});
    sendAndWait(p);
    ASSERT_EQ(server.requests.size(), 1) << "no retry, not even after a 500";
    const auto& r = server.requests.front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/notes");
    EXPECT_EQ(r.body, FeedbackSender::encode(p));
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("X-Halvorin-Key"), "k");
    const QByteArray agent = r.header("User-Agent").value_or("");
    EXPECT_TRUE(agent.startsWith("Halvorin/" + FeedbackConfig::version().toUtf8() + " (Linux "))
        << agent.toStdString();
    EXPECT_TRUE(agent.endsWith(")"));
    // Picks our four headers out of the raw list, skipping those the network library adds. The
    // names are compared byte for byte and kept in arrival order, so a change of case, a duplicate
    // or a different order fails the check below.
    QList<QByteArray> ours;
    for (const auto& [name, value] : r.headers)
        if (QList<QByteArray>{"Content-Type", "Accept", "User-Agent", "X-Halvorin-Key"}.contains(name))
            ours.append(name);
    EXPECT_EQ(ours, (QList<QByteArray>{"Content-Type", "Accept", "User-Agent", "X-Halvorin-Key"}));
}

TEST_F(Sender, EveryRowOfTheReplyTable) {
    struct Case {
        LoopbackServer::Reply reply;
        Outcome outcome;
    };
    // Any 2xx here counts as sent. The ticket is used if it is text, else the id: ticket 7 with id
    // "x" gives "x". A body that isn't a JSON object still means sent, just without a ticket. 400,
    // 413 and 422 are final, while 401, 404, 5xx and 302 keep the note for later. Either way the
    // website's own error text is shown if it is a string, otherwise a general sentence with the
    // status.
    const std::vector<Case> cases{
        {{200, R"({"ticket":"T1","id":"I1"})"}, Outcome::sent(QStringLiteral("T1"))},
        {{201, R"({"id":"abc"})"}, Outcome::sent(QStringLiteral("abc"))},
        {{200, R"({"ticket":7,"id":"x"})"}, Outcome::sent(QStringLiteral("x"))},
        {{204}, Outcome::sent(std::nullopt)},
        {{200, "not json"}, Outcome::sent(std::nullopt)},
        {{200, R"(["ticket"])"}, Outcome::sent(std::nullopt)},
        {{400, R"({"error":"Bad note."})"}, Outcome::rejected(QStringLiteral("Bad note."))},
        {{413, R"({"error":"Too big."})"}, Outcome::rejected(QStringLiteral("Too big."))},
        {{413, R"({"error":5})"},
         Outcome::rejected(QStringLiteral("The website rejected the note (HTTP 413)."))},
        {{422}, Outcome::rejected(QStringLiteral("The website rejected the note (HTTP 422)."))},
        {{401, R"({"error":"Wrong key."})"}, Outcome::queued(QStringLiteral("Wrong key."))},
        {{404}, Outcome::queued(QStringLiteral("The website couldn't take it right now (HTTP 404)."))},
        {{500}, Outcome::queued(QStringLiteral("The website couldn't take it right now (HTTP 500)."))},
        {{503, R"({"error":"Down."})"}, Outcome::queued(QStringLiteral("Down."))},
        {{302}, Outcome::queued(QStringLiteral("The website couldn't take it right now (HTTP 302)."))},
    };
    for (const Case& c : cases) {
        // A sent note starts a flush, so a note left over from an earlier queued case would be
        // posted too and upset the count of one request per case. A new outbox makes the rows
        // independent of their order.
        useFreshOutbox();
        server.answerAll(c.reply);
        const FeedbackPayload p = note();
        const qsizetype before = server.requests.size();
        EXPECT_EQ(sendAndWait(p), c.outcome) << c.reply.status << " " << c.reply.body.toStdString();
        EXPECT_EQ(server.requests.size(), before + 1);
        const QString file = outbox + u'/' + p.id + QStringLiteral(".json");
        if (c.outcome.kind == Outcome::Kind::queued)
            EXPECT_EQ(readFile(file), FeedbackSender::encode(p)) << c.reply.status;
        else
            EXPECT_FALSE(QFileInfo::exists(file)) << c.reply.status;
    }
}

TEST_F(Sender, UnreachableWebsitesKeepTheNote) {
    const QString reach = QStringLiteral("Couldn't reach the website (");
    struct Case {
        const char* label;
        LoopbackServer::Reply reply;
        std::optional<QString> exactly;
    };
    // Only the timeout has its wording checked in full; where exactly is empty, just the start and
    // end of the text are compared. The last row matters most: its status is 200, yet a reply that
    // breaks off must not count as sent.
    const std::vector<Case> cases{
        {"hangs", {200, {}, Mode::hang}, reach + QStringLiteral("The request timed out.).")},
        {"closes without a word", {200, {}, Mode::close}, std::nullopt},
        {"answers garbage", {200, {}, Mode::garbage}, std::nullopt},
        {"closes mid-reply", {200, R"({"tick)", Mode::cutShort}, std::nullopt},
    };
    // The hanging case ends only through this timeout, which must stay well below the ten seconds
    // sendAndWait() allows.
    FeedbackSender::setTimeoutForTesting(300ms);
    for (const Case& c : cases) {
        useFreshOutbox();
        server.answerAll(c.reply);
        const FeedbackPayload p = note();
        const Outcome o = sendAndWait(p);
        EXPECT_EQ(o.kind, Outcome::Kind::queued) << c.label;
        EXPECT_TRUE(o.text.startsWith(reach) && o.text.endsWith(QStringLiteral(").")))
            << o.text.toStdString();
        if (c.exactly) {
            EXPECT_EQ(o.text, *c.exactly) << c.label;
        }
        EXPECT_EQ(readFile(outbox + u'/' + p.id + QStringLiteral(".json")), FeedbackSender::encode(p))
            << c.label;
    }

    feedbackfixture::useWebsite(LoopbackServer::closedUrl());
    EXPECT_EQ(sendAndWait(note()), Outcome::queued(reach + QStringLiteral("Connection refused).")));
}

// Only the note's own POST accepted counts: a redirect, to this website or another, is never followed (a
// followed 302 would arrive as a GET without the note), and the note waits in the outbox.
TEST_F(Sender, ARedirectKeepsTheNoteInTheOutbox) {
    // This server would accept the note, so a redirect followed to it would show up both as a
    // "leaked" ticket and in its request list.
    LoopbackServer other;
    other.answerAll({201, R"({"ticket":"leaked"})"});
    struct Case {
        int status;
        QUrl to;
    };
    // The codes differ in what a following client would do: after 303, and commonly after 301 and
    // 302, it sends a GET, while 307 and 308 repeat the POST with its body. The last two rows lead
    // to the other server, where a repeated POST would hand over the note.
    const std::vector<Case> cases{
        {301, server.url(QStringLiteral("/moved"))},
        {302, server.url(QStringLiteral("/moved"))},
        {303, server.url(QStringLiteral("/moved"))},
        {307, server.url(QStringLiteral("/moved"))},
        {308, server.url(QStringLiteral("/moved"))},
        {302, other.url()},
        {307, other.url()},
    };
    for (const Case& c : cases) {
        useFreshOutbox();
        // Only /notes redirects. Any other path answers 201, so a followed redirect would turn the
        // expected queued outcome into sent with the ticket "here".
        server.route = [&](const LoopbackServer::Request& r) -> LoopbackServer::Reply {
            if (r.path == "/notes")
                return {c.status, {}, Mode::answer, 0, c.to.toEncoded()};
            return {201, R"({"ticket":"here"})"};
        };
        const qsizetype before = server.requests.size();
        const FeedbackPayload p = note();
        EXPECT_EQ(sendAndWait(p),
                  Outcome::queued(QStringLiteral("The website couldn't take it right now (HTTP ") +
                                  QString::number(c.status) + QStringLiteral(").")))
            << c.status << " " << c.to.toString().toStdString();
        QTest::qWait(50); // a followed redirect would show up now
        EXPECT_EQ(server.requests.size(), before + 1) << c.status;
        EXPECT_EQ(readFile(outbox + u'/' + p.id + QStringLiteral(".json")), FeedbackSender::encode(p))
            << c.status;
    }
    EXPECT_TRUE(other.requests.isEmpty()) << "the note and its key went to another website";

    // A flush that meets a redirect stops there and keeps the note.
    useFreshOutbox();
    queueFiles({QStringLiteral("r")});
    server.route = [&](const LoopbackServer::Request& r) -> LoopbackServer::Reply {
        if (r.path == "/notes")
            return {302, {}, Mode::answer, 0, server.url(QStringLiteral("/moved")).toEncoded()};
        return {201};
    };
    // The list still holds the requests of the loop above, so the flush is measured from its
    // present size.
    const qsizetype before = server.requests.size();
    flushAndWait(before + 1);
    EXPECT_EQ(server.requests.size(), before + 1);
    EXPECT_EQ(outboxNames(), QStringList{QStringLiteral("r.json")});
}

TEST_F(Sender, WithoutAnEndpointTheNoteWaitsInAPrivateOutbox) {
    feedbackfixture::noWebsite();
    const FeedbackPayload p = note();
    std::optional<Outcome> outcome;
    // No event loop runs between this call and the check below, so the callback must be called
    // from within send() itself.
    FeedbackSender::send(p, [&](const Outcome& o) { outcome = o; });
    ASSERT_TRUE(outcome) << "the answer comes before send() returns";
    EXPECT_EQ(*outcome, Outcome::queued(QStringLiteral(
                            "Saved on this computer. This build is not connected to the website yet.")));
    // Owner-only access is expected at all three levels: 0700 for the Halvorin folder and the
    // outbox, 0600 for the note.
    EXPECT_EQ(mode(parent), 0700);
    EXPECT_EQ(mode(outbox), 0700);
    const QString file = outbox + u'/' + p.id + QStringLiteral(".json");
    EXPECT_EQ(mode(file), 0600);
    EXPECT_EQ(readFile(file), FeedbackSender::encode(p));
    EXPECT_EQ(FeedbackSender::queuedCount(), 1);

    FeedbackSender::flushOutbox();
    EXPECT_FALSE(FeedbackSender::flushing());
    QTest::qWait(50);
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(FeedbackSender::queuedCount(), 1);
}

TEST_F(Sender, QueueReplacesANoteAndSaysWhenItCannotKeepOne) {
    // queue() returns nothing on success. The second call uses the same id and so the same file,
    // n.json, which must end up with the new content only.
    EXPECT_EQ(FeedbackSender::queue("first", QStringLiteral("n")), std::nullopt);
    EXPECT_EQ(FeedbackSender::queue("second", QStringLiteral("n")), std::nullopt);
    EXPECT_EQ(readFile(outbox + QStringLiteral("/n.json")), "second");
    EXPECT_EQ(outboxNames(), QStringList{QStringLiteral("n.json")}) << "no temporary file is left";

    // A plain file where the outbox should be: nothing can be kept, and the form is told so, not "saved".
    useFreshOutbox();
    // The parent has to exist before a plain file can take the outbox's place; useFreshOutbox()
    // only chose its path.
    QDir().mkpath(parent);
    writeFile(outbox, "in the way");
    feedbackfixture::noWebsite();
    std::optional<Outcome> outcome;
    FeedbackSender::send(note(), [&](const Outcome& o) { outcome = o; });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, Outcome::rejected(QStringLiteral("The note could not be saved: Not a directory.")));
    EXPECT_EQ(FeedbackSender::queuedCount(), 0);
}

TEST_F(Sender, ASentNoteStartsAFlush) {
    queueFiles({QStringLiteral("waiting")});
    server.answerAll({200, R"({"ticket":"t"})"});
    EXPECT_EQ(sendAndWait(note()), Outcome::sent(QStringLiteral("t")));
    // sendAndWait() returns as soon as the new note is answered, while the flush goes on in the
    // event loop. Waiting for the second request alone would be too early to look at the outbox,
    // since its file goes only once the reply is in.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return server.requests.size() == 2 && !FeedbackSender::flushing(); }, 5000));
    EXPECT_EQ(server.requests[1].body, note(QStringLiteral("waiting")).requestJson());
    EXPECT_TRUE(outboxNames().isEmpty());
}

TEST_F(Sender, AFlushStopsAtARetryableFailureAndGoesPastAFinalOne) {
    queueFiles({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    const QStringList order = listingOrder();
    ASSERT_EQ(order.size(), 3);
    // The current request is already in the list when the route runs, so the first sees size 1 and
    // gets 200, and the second sees 2 and gets 503. The first file is removed, the second is kept
    // and ends the flush, and the third is never tried, which leaves order.mid(1).
    server.route = [&](const LoopbackServer::Request&) -> LoopbackServer::Reply {
        return {server.requests.size() == 2 ? 503 : 200};
    };
    flushAndWait(2);
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_FALSE(FeedbackSender::flushing());
    QStringList left = order.mid(1);
    left.sort();
    EXPECT_EQ(outboxNames(), left) << "the one refused for now and the one never sent stay";

    // The next flush starts again; a note refused for good is dropped and the flush goes on.
    server.requests.clear();
    server.route = [&](const LoopbackServer::Request&) -> LoopbackServer::Reply {
        return {server.requests.size() == 1 ? 400 : 200};
    };
    flushAndWait(2);
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(outboxNames().isEmpty());
}

TEST_F(Sender, AFlushSendsInListingOrderOneAtATime) {
    queueFiles({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    const QStringList order = listingOrder();
    // The delay of 80 ms per reply keeps each request open long enough for an overlapping one to
    // raise mostInFlight above 1.
    server.answerAll({200, {}, Mode::answer, 80});
    FeedbackSender::flushOutbox();
    EXPECT_TRUE(FeedbackSender::flushing());
    FeedbackSender::flushOutbox(); // does nothing while the first runs
    flushAndWait(4);
    ASSERT_EQ(server.requests.size(), 4);
    EXPECT_EQ(server.mostInFlight, 1);
    QStringList sent;
    // Each file was named after its note's id, so the id in the body plus .json gives back the
    // file name to compare with the listing.
    for (const auto& r : server.requests)
        sent.append(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("id")).toString() +
                    QStringLiteral(".json"));
    EXPECT_EQ(sent, order);
}

TEST_F(Sender, OnlyRegularJsonFilesAreCountedAndSent) {
    QDir().mkpath(outbox);
    // Each file holds its own name, so a request body tells which file it came from. z.json and
    // t.json are then overwritten with an empty text and a cut-off one, to show that contents are
    // sent as they are, without being parsed. The four that count are a.json, .b.json, z.json and
    // t.json: the suffix is case-sensitive and must come last, and a folder doesn't qualify.
    for (const char* name : {"a.json", ".b.json", "c.JSON", "d.json.tmp", "e.txt", "z.json", "t.json"})
        writeFile(outbox + u'/' + QString::fromLatin1(name), name);
    writeFile(outbox + QStringLiteral("/z.json"), "");
    writeFile(outbox + QStringLiteral("/t.json"), R"({"id":)");
    QDir(outbox).mkdir(QStringLiteral("dir.json"));
    EXPECT_EQ(FeedbackSender::queuedCount(), 4);

    // A final refusal lets the flush go past each note and drop it, so one flush reaches all four
    // files.
    server.answerAll({400});
    flushAndWait(4);
    QList<QByteArray> bodies;
    for (const auto& r : server.requests)
        bodies.append(r.body);
    // The listing order isn't fixed, so the bodies are sorted before the comparison.
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (QList<QByteArray>{"", ".b.json", "a.json", R"({"id":)"}));
    EXPECT_EQ(outboxNames(), (QStringList{"c.JSON", "d.json.tmp", "dir.json", "e.txt"}));
    EXPECT_EQ(FeedbackSender::queuedCount(), 0);
}

TEST_F(Sender, ANoteInFlightIsKeptWhenTheApplicationQuits) {
    FeedbackSender::setTimeoutForTesting(300ms);
    server.answerAll({200, {}, Mode::hang});
    const FeedbackPayload p = note();
    bool answered = false;
    FeedbackSender::send(p, [&](const Outcome&) { answered = true; });
    // The note must really be on its way before the next call; the hanging reply then keeps it
    // unanswered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }, 5000));
    FeedbackSender::keepNotesInFlight();
    EXPECT_EQ(readFile(outbox + u'/' + p.id + QStringLiteral(".json")), FeedbackSender::encode(p));
    // Twice the 300 ms timeout, so the request has surely failed by the end of the wait. That late
    // failure must neither call the callback nor add a second file.
    QTest::qWait(600); // the request ends after all, and nobody is told twice
    EXPECT_FALSE(answered);
    EXPECT_EQ(FeedbackSender::queuedCount(), 1);
}
