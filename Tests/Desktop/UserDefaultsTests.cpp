/*
 * Checks a settings store kept in a JSON file: the types of its values, files it cannot read,
 * writes that fail, permissions, changes from outside and several stores on one file. Each test
 * that needs a file gets a path in a new folder, and most results are read back from the file
 * itself, not just asked of the store. Tests that wait for the store to write or notice something
 * by itself first ensure a GUI application; the others call flush or only read.
 */
#include <Desktop/UserDefaults.h>

#include <GuiApplication.h>
#include <TestSupport.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

using namespace desktop;

namespace {

// The counter gives each call a folder of its own, so no two tests share a file. The folder is not
// made here; writeFile or the store's first write makes it.
QString freshPath(const char* name) {
    static std::atomic<int> counter{0};
    const auto dir = testsupport::scratchDir() / ("defaults-" + std::to_string(++counter));
    return QString::fromStdString((dir / name).string());
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file, text that does not parse and a top level that is no object all give an empty
// object. Callers can therefore poll with this before the file exists, and a missing key simply
// means not yet.
QJsonObject readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Keeps just the permission bits; -1 means the file could not be examined and equals no real mode.
int fileMode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

TEST(UserDefaults, ValuesKeepTheirTypesAcrossARoundTrip) {
    const QString path = freshPath("settings.json");
    {
        // This store is gone at the end of the block, so the checks on the second one rest on what
        // reached the file.
        UserDefaults defaults(path);
        defaults.set("flag", false);
        defaults.set("count", 30);
        defaults.set("text", QStringLiteral("30"));
        defaults.set("none", QVariantList{});
        defaults.set("one", QVariantList{QStringLiteral("cut")});
        defaults.set("apps", QVariantList{QVariantMap{{"name", "Player"}, {"path", "/x.desktop"}}});
        defaults.set("style", QVariantMap{{"mode", "single"}, {"sections", QVariantMap{}}});
        EXPECT_TRUE(defaults.flush());
        EXPECT_TRUE(defaults.lastWriteSucceeded());
    }
    // The file itself holds typed JSON.
    const QJsonObject file = readFile(path);
    EXPECT_TRUE(file.value("flag").isBool());
    EXPECT_TRUE(file.value("count").isDouble());
    EXPECT_TRUE(file.value("text").isString());
    EXPECT_TRUE(file.value("none").isArray());
    EXPECT_TRUE(file.value("one").isArray());

    UserDefaults again(path);
    EXPECT_EQ(again.value("flag")->typeId(), QMetaType::Bool);
    EXPECT_EQ(integerValue(*again.value("count")), 30);
    // Text that looks like a number stays text: integerValue goes by the stored type and does not
    // convert.
    EXPECT_EQ(integerValue(*again.value("text")), std::nullopt);
    EXPECT_EQ(stringValue(*again.value("text")), QStringLiteral("30"));
    // A list of none and a list of one must come back as lists, not as a missing value or a bare
    // string.
    EXPECT_EQ(stringListValue(*again.value("none")), QStringList{});
    EXPECT_EQ(stringListValue(*again.value("one")), QStringList{"cut"});
    const QVariantList apps = again.value("apps")->toList();
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps[0].toMap().value("path").toString(), "/x.desktop");
    EXPECT_EQ(again.value("style")->typeId(), QMetaType::QVariantMap);
    EXPECT_FALSE(again.contains("missing"));
}

TEST(UserDefaults, RemoveDeletesOnlyThatKey) {
    const QString path = freshPath("settings.json");
    UserDefaults defaults(path);
    defaults.set("a", 1);
    defaults.set("b", 2);
    defaults.remove("a");
    EXPECT_FALSE(defaults.contains("a"));
    ASSERT_TRUE(defaults.flush());
    // Read from the file, since a removal that happened in memory alone would pass the check
    // before the flush.
    const QJsonObject file = readFile(path);
    EXPECT_FALSE(file.contains("a"));
    EXPECT_EQ(file.value("b").toInt(), 2);
}

// A file that cannot be read is kept, under a name that says so, and the store starts without it; what the
// store writes next goes into a new file beside it.
TEST(UserDefaults, AnUnreadableFileIsKeptAsideAndNeverOverwritten) {
    ASSERT_TRUE(guiapp::ensure());
    // Cut off inside the second path. The readout before it looks whole, but the document does not
    // parse, so no value is taken from it.
    const QByteArray truncated = R"({"vantrel.readout": 1, "recentDocuments": ["/m/a.mov", "/m/b)";
    // The literal is in two pieces because a hex escape takes in all the hex digits that follow,
    // and E is one. The zero byte is appended separately, as building from a plain literal would
    // stop there.
    QByteArray junk = "\x7f"
                      "ELF\x01\xff\xfe binary junk";
    junk.append('\0').append("more");
    // This is well-formed JSON, so its size of a little over 10 MB is what gets it refused.
    const QByteArray huge = "{\"a\": \"" + QByteArray(10 * 1024 * 1024, 'x') + "\"}";
    struct Case {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"truncated", truncated}, {"junk", junk},           {"10 MB", huge},
        {"a list", "[1, 2]"},     {"a string", "\"text\""},
    };
    for (const Case& c : cases) {
        const QString path = freshPath("settings.json");
        writeFile(path, c.content);
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains("vantrel.readout")) << c.what;
        EXPECT_FALSE(defaults.contains("a")) << c.what;
        const QDir folder = QFileInfo(path).dir();
        const QStringList aside = folder.entryList({"settings.json.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << c.what;
        // Said once.
        EXPECT_EQ(defaults.takeNotice(),
                  QStringLiteral("The settings file could not be read. It is kept as ") + aside.front() +
                      u'.')
            << c.what;
        EXPECT_EQ(defaults.takeNotice(), QString()) << c.what;
        QFile kept(folder.filePath(aside.front()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << c.what;
        // EXPECT_EQ would print both contents on a mismatch, which for one case is 10 MB each.
        EXPECT_TRUE(kept.readAll() == c.content) << c.what;
        EXPECT_EQ(fileMode(kept.fileName()), 0600) << c.what;

        // Opening a movie writes the recent list: into a new file, the kept one untouched.
        defaults.set("recentDocuments", QStringList{"/m/c.mov"});
        // No flush here: the store has to write by itself while the event loop runs.
        EXPECT_TRUE(guiapp::waitUntil([&] { return readFile(path).contains("recentDocuments"); })) << c.what;
        EXPECT_EQ(readFile(path).value("recentDocuments").toArray().size(), 1) << c.what;
        EXPECT_EQ(folder.entryList({"settings.json.unreadable-*"}, QDir::Files), aside) << c.what;
    }
    // A file another program spoils while the store is open is kept aside by the next write.
    {
        const QString path = freshPath("settings.json");
        writeFile(path, R"({"vantrel.readout": 1})");
        UserDefaults defaults(path);
        // A notice raised in the constructor comes before anything can connect to the signal, so
        // the cases above can see theirs through takeNotice alone. Here the trouble starts later
        // and the signal can be counted.
        QSignalSpy noticed(&defaults, &UserDefaults::noticed);
        // The store has already read a good file when this spoils it. The write must look at the
        // file again before replacing it; otherwise the truncated bytes would be lost instead of
        // set aside.
        writeFile(path, truncated);
        defaults.set("recentDocuments", QStringList{"/m/c.mov"});
        ASSERT_TRUE(defaults.flush());
        const QDir folder = QFileInfo(path).dir();
        const QStringList aside = folder.entryList({"settings.json.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder.filePath(aside.front()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), truncated);
        EXPECT_EQ(noticed.count(), 1);
        EXPECT_TRUE(defaults.takeNotice().endsWith(aside.front() + u'.'));
        EXPECT_EQ(readFile(path).value("recentDocuments").toArray().size(), 1);
    }
    // Nothing to keep in an empty file: it is simply written.
    const QString path = freshPath("settings.json");
    writeFile(path, "");
    UserDefaults defaults(path);
    defaults.set("b", true);
    EXPECT_TRUE(guiapp::waitUntil([&] { return readFile(path).value("b") == QJsonValue(true); }));
    EXPECT_TRUE(QFileInfo(path).dir().entryList({"settings.json.unreadable-*"}, QDir::Files).isEmpty());
}

// A write that fails is said once, until one succeeds again; what it carried is written by the next one.
TEST(UserDefaults, AWriteThatFailsIsSaidOnce) {
    ASSERT_TRUE(guiapp::ensure());
    // A regular file where the folder should be.
    const QString blocker = freshPath("blocker");
    writeFile(blocker, "x");
    const QString path = blocker + "/halvorin/settings.json";
    UserDefaults defaults(path);
    QSignalSpy noticed(&defaults, &UserDefaults::noticed);
    defaults.set("vantrel.readout", 2);
    defaults.set("vantrel.loopOnOpen", true);
    EXPECT_FALSE(defaults.flush());
    defaults.set("vantrel.holdPitch", false);
    EXPECT_FALSE(defaults.flush());
    EXPECT_EQ(noticed.count(), 1);
    EXPECT_EQ(defaults.takeNotice(), QStringLiteral("The settings could not be saved: the folder ") +
                                         QFileInfo(path).absolutePath() +
                                         QStringLiteral(" could not be made."));
    EXPECT_EQ(defaults.takeNotice(), QString());

    // The folder can be made from here on. The next flush carries the new holdPitch and also the
    // readout and loopOnOpen values, which have been waiting in memory since the failed writes.
    ASSERT_TRUE(QFile::remove(blocker));
    defaults.set("vantrel.holdPitch", true);
    EXPECT_TRUE(defaults.flush());
    // Still the one notice from the first failure: the second failure added none, and success is
    // not announced.
    EXPECT_EQ(noticed.count(), 1);
    const QJsonObject file = readFile(path);
    EXPECT_EQ(file.value("vantrel.readout").toInt(), 2);
    EXPECT_TRUE(file.value("vantrel.loopOnOpen").toBool());
    EXPECT_TRUE(file.value("vantrel.holdPitch").toBool());
}

// The file holds the notes' key and the reply address: only its owner may read it.
TEST(UserDefaults, TheFileIsOwnerOnly) {
    ASSERT_TRUE(guiapp::ensure());
    const QString fresh = freshPath("settings.json");
    const QString existing = freshPath("settings.json");
    writeFile(existing, R"({"feedbackEmail": "a@b.c"})");
    // This is mode 0644. The store's write has to tighten it to 0600, while the other path has no
    // file yet and must get that mode when it is made.
    ASSERT_TRUE(QFile::setPermissions(existing, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
    for (const QString& path : {fresh, existing}) {
        UserDefaults defaults(path);
        defaults.set("FeedbackKey", QStringLiteral("k"));
        EXPECT_TRUE(guiapp::waitUntil([&] { return readFile(path).contains("FeedbackKey"); }));
        EXPECT_EQ(fileMode(path), 0600) << path.toStdString();
    }
    // The address was in the file before the store opened it, and tightening the mode must not
    // cost the old contents.
    EXPECT_EQ(readFile(existing).value("feedbackEmail").toString(), "a@b.c");
}

// A website address added by another program while the store is open is seen without a restart, whether
// that program replaces the file or writes into it.
TEST(UserDefaults, ChangesAnotherProgramMakesAreSeen) {
    ASSERT_TRUE(guiapp::ensure());
    for (const bool replacing : {true, false}) {
        const QString path = freshPath("settings.json");
        writeFile(path, R"({"vantrel.readout": 1})");
        UserDefaults defaults(path);
        ASSERT_FALSE(defaults.contains("FeedbackURL"));
        QTest::qWait(20);
        const QByteArray changed = R"({"vantrel.readout": 1, "FeedbackURL": "https://notes.example"})";
        if (replacing) {
            // QSaveFile writes a temporary file and renames it over the path on commit, so the
            // path then leads to a different file. The other branch truncates and refills the same
            // file. Something that followed just the old file would miss the first kind of change,
            // hence both rounds.
            QSaveFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(changed);
            ASSERT_TRUE(file.commit());
        } else {
            writeFile(path, changed);
        }
        EXPECT_TRUE(guiapp::waitUntil([&] { return defaults.contains("FeedbackURL"); }, 5000)) << replacing;
        EXPECT_EQ(stringValue(defaults.value("FeedbackURL").value_or(QVariant())), "https://notes.example");
        // And a write of ours afterwards keeps it.
        defaults.set("vantrel.readout", 2);
        EXPECT_TRUE(guiapp::waitUntil([&] { return readFile(path).value("vantrel.readout").toInt() == 2; }));
        // This store never set the address itself, so a write that put down only its own keys
        // would lose it.
        EXPECT_EQ(readFile(path).value("FeedbackURL").toString(), "https://notes.example");
    }
}

// Writing waits for the file's lock and for the disk on a thread of its own, never in the caller.
TEST(UserDefaults, AWriteNeverHoldsUpTheCaller) {
    ASSERT_TRUE(guiapp::ensure());
    const QString path = freshPath("settings.json");
    QDir().mkpath(QFileInfo(path).absolutePath());
    UserDefaults defaults(path);
    // Held under the settings file's name with .lock added, this keeps the store's writes waiting
    // until the thread lets go after 1500 ms.
    QLockFile held(path + ".lock");
    ASSERT_TRUE(held.tryLock(0));
    std::thread releaser([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        held.unlock();
    });
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 10; ++i)
        defaults.set("recentDocuments", QStringList{QStringLiteral("/m/%1.mov").arg(i)});
    // Taken before the join, which waits out the rest of the 1500 ms; measured after it, the time
    // could not stay below 500.
    const qint64 took = timer.elapsed();
    releaser.join();
    EXPECT_LT(took, 500) << "ten writes took " << took << " ms";
    // The store answers with the last of the ten values at once, and the file catches up later,
    // which the wait below checks.
    EXPECT_EQ(stringListValue(*defaults.value("recentDocuments")), QStringList{"/m/9.mov"});
    EXPECT_TRUE(guiapp::waitUntil(
        [&] { return readFile(path).value("recentDocuments") == QJsonArray{QStringLiteral("/m/9.mov")}; }));
}

TEST(UserDefaults, NullCountsAsMissingAndNumbersStayApart) {
    const QString path = freshPath("settings.json");
    writeFile(path, R"({"n": null, "whole": 2, "half": 1.5, "big": 3.0, "truth": true, "s": "2"})");
    UserDefaults defaults(path);
    EXPECT_FALSE(defaults.contains("n"));
    // Whole numbers count as integers even when written 3.0. But 1.5 is not cut to 1, true is not
    // taken for 1, and the text "2" stays text.
    EXPECT_EQ(integerValue(*defaults.value("whole")), 2);
    EXPECT_EQ(integerValue(*defaults.value("big")), 3);
    EXPECT_EQ(integerValue(*defaults.value("half")), std::nullopt);
    EXPECT_EQ(integerValue(*defaults.value("truth")), std::nullopt);
    EXPECT_EQ(integerValue(*defaults.value("s")), std::nullopt);
    // One entry that is no string spoils the whole list, and a bare string is not taken for a list
    // of one.
    EXPECT_EQ(stringListValue(QVariantList{"a", 1}), std::nullopt);
    EXPECT_EQ(stringListValue(QStringLiteral("a")), std::nullopt);
}

TEST(UserDefaults, TwoStoresOnOneFileKeepEachOthersKeys) {
    const QString path = freshPath("settings.json");
    UserDefaults first(path);
    UserDefaults second(path);
    first.set("vantrel.readout", 1);
    second.set("vantrel.colors", QVariantMap{{"mode", "rainbow"}});
    first.set("vantrel.loopOnOpen", true);
    // The second store flushes last. If it wrote out just the keys set through it, readout and
    // loopOnOpen would be gone, so a write has to merge its changes into what the file holds at
    // that moment.
    first.flush();
    second.flush();
    const QJsonObject file = readFile(path);
    EXPECT_EQ(file.value("vantrel.readout").toInt(), 1);
    EXPECT_TRUE(file.value("vantrel.colors").isObject());
    EXPECT_TRUE(file.value("vantrel.loopOnOpen").toBool());
}

TEST(UserDefaults, AnUnwritableFolderKeepsValuesInMemory) {
    // A regular file where the folder should be: no one, root included, can create the store there.
    const QString blocker = freshPath("blocker");
    writeFile(blocker, "x");
    UserDefaults defaults(blocker + "/halvorin/settings.json");
    defaults.set("vantrel.readout", 2);
    EXPECT_FALSE(defaults.flush());
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    // The failed flush does not undo the set, so the value can still be read for as long as the
    // store lives.
    EXPECT_EQ(integerValue(*defaults.value("vantrel.readout")), 2);
}

TEST(UserDefaults, StandardFileIsInTheConfigFolder) {
    // Just the end of the path is compared, because the config folder before it depends on the
    // user and the environment.
    EXPECT_TRUE(UserDefaults::standardFilePath().endsWith("/halvorin/settings.json"));
}
