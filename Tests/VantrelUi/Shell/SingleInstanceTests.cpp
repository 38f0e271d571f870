/*
 * Tests how one process becomes the primary for a folder and takes over the files that later ones
 * are started with. The first instance usually lives in this process and is watched through signal
 * spies, while the others are real probe processes that print the role they got. Because both
 * sides talk over a socket, this process has to keep its event loop running while a probe waits
 * for its answer. The remaining tests cover how paths are made absolute, the message format, and
 * folders in which no socket may be opened.
 */
#include <GuiApplication.h>
#include <TestSupport.h>

#include <VantrelUi/Shell/SingleInstance.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using testsupport::freshFolder;

namespace {

// Runs the probe while this process's event loop keeps serving; returns its first line.
QString runProbe(const QString& folder, int timeoutMs, const QStringList& files, const QString& cwd = {}) {
    // Meant for probes that are expected not to become the primary: those print their role and
    // exit, while a primary stays up until it is killed.
    QProcess probe;
    if (!cwd.isEmpty())
        probe.setWorkingDirectory(cwd);
    probe.start(QStringLiteral(INSTANCE_PROBE), QStringList{folder, QString::number(timeoutMs)} + files);
    // Waits by running events and not by blocking, because the primary is in this very process.
    // Blocked, it could not answer, and the probe would report "alone" after its time limit.
    guiapp::waitUntil([&] { return probe.state() == QProcess::NotRunning; });
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

using guiapp::waitUntil;

} // namespace

TEST(SingleInstance, CommandLineFilesBecomeAbsolutePaths) {
    // Relative names are joined to the given folder and tidied, file URLs are decoded, and other
    // URLs are dropped. Options are dropped up to "--"; after it "-dash.mov" is a file. A colon
    // alone does not make a URL, so "weird:name.mov" stays a file name.
    const struct {
        QStringList arguments;
        QStringList paths;
    } cases[] = {
        {{"a.mov", "sub/../b.mp4"}, {"/work/here/a.mov", "/work/here/b.mp4"}},
        {{"/abs/c.mov"}, {"/abs/c.mov"}},
        {{"file:///tmp/with%20space.mov"}, {"/tmp/with space.mov"}},
        {{"https://example.com/a.mp4", "smb://host/x.mov"}, {}},
        {{"-style", "--flag", "--", "-dash.mov"}, {"/work/here/-dash.mov"}},
        {{"weird:name.mov"}, {"/work/here/weird:name.mov"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(SingleInstance::absolutePaths(c.arguments, QStringLiteral("/work/here")), c.paths);
    }
}

TEST(SingleInstance, MessagesRoundTripAndBadOnesAreRefused) {
    // A space and a letter outside ASCII are included, so the round trip also covers the text
    // encoding.
    const QStringList paths{QStringLiteral("/a b/ü.mov"), QStringLiteral("/c.halvorin")};
    const QByteArray frame = SingleInstance::encode(paths);
    // The first four bytes hold the length of the body in big-endian order and do not count
    // themselves: a frame of 104 bytes starts with 100. decode takes the body alone, which is why
    // the prefix is cut off below.
    EXPECT_EQ(qFromBigEndian<quint32>(frame.constData()), quint32(frame.size() - 4));
    EXPECT_EQ(SingleInstance::decode(frame.mid(4)), paths);
    // One fault each: no text, an array instead of an object, another version number, a relative
    // path, a path that is not a string, no paths at all, and JSON that breaks off.
    for (const char* bad : {"", "[]", "{\"v\":2,\"paths\":[]}", "{\"v\":1,\"paths\":[\"relative.mov\"]}",
                            "{\"v\":1,\"paths\":[3]}", "{\"v\":1}", "{\"v\":1,\"paths\":[\"/a\"]"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SingleInstance::decode(QByteArray(bad)).has_value());
    }
}

TEST(SingleInstance, ASecondProcessHandsItsFilesToTheFirst) {
    ASSERT_TRUE(guiapp::ensure());
    const QString folder = freshFolder("instance");
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesHanded);
    QSignalSpy reopen(&first, &SingleInstance::reopenAsked);

    // The probe runs in a folder of its own, so "one.mov" can come out right only if the sender
    // resolves it before handing it over; the primary does not know the sender's folder.
    const QString cwd = freshFolder("instance");
    QDir().mkpath(cwd);
    EXPECT_EQ(runProbe(folder, 3000, {QStringLiteral("one.mov"), QStringLiteral("/x/two.mp4")}, cwd),
              QStringLiteral("handed"));
    // The probe may have exited before this process has emitted its signal, so the spy is waited
    // for separately.
    waitUntil([&] { return files.count() > 0; });
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.first().at(0).toStringList(),
              (QStringList{cwd + QStringLiteral("/one.mov"), QStringLiteral("/x/two.mp4")}));

    // Without files it stands for a click on the application's icon.
    EXPECT_EQ(runProbe(folder, 3000, {}), QStringLiteral("handed"));
    waitUntil([&] { return reopen.count() > 0; });
    EXPECT_EQ(reopen.count(), 1);
    EXPECT_EQ(files.count(), 1);
}

TEST(SingleInstance, GarbageAndHugeMessagesAreDroppedAndServingGoesOn) {
    ASSERT_TRUE(guiapp::ensure());
    const QString folder = freshFolder("instance");
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesHanded);
    QSignalSpy reopen(&first, &SingleInstance::reopenAsked);

    // A prefix that announces 4294967280 bytes and no body after it. It has to be refused on the
    // length alone, since waiting for the rest would keep the connection open.
    QByteArray huge(4, '\0');
    qToBigEndian<quint32>(0xFFFFFFF0u, huge.data());
    // The length is right, 5 for "hello", so this message gets past the framing and fails only
    // when its body is decoded.
    QByteArray notJson(4, '\0');
    qToBigEndian<quint32>(5u, notJson.data());
    notJson += "hello";
    // Each half is a valid message that would ask for a reopen by itself; two on one connection
    // are refused as a whole, so neither spy may count anything.
    const QByteArray twoMessages = SingleInstance::encode({}) + SingleInstance::encode({});
    for (const QByteArray& payload : {huge, notJson, twoMessages}) {
        QLocalSocket socket;
        socket.connectToServer(folder + QStringLiteral("/instance.sock"));
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(payload);
        socket.flush();
        waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 3000);
        EXPECT_EQ(socket.state(), QLocalSocket::UnconnectedState);
        // The connection is closed without any reply, so a sender cannot take its message for
        // accepted.
        EXPECT_EQ(socket.readAll(), QByteArray());
    }
    EXPECT_EQ(files.count() + reopen.count(), 0);
    // A proper sender straight after the bad ones shows that they did not stop the primary from
    // listening.
    EXPECT_EQ(runProbe(folder, 3000, {QStringLiteral("/ok.mov")}), QStringLiteral("handed"));
    waitUntil([&] { return files.count() > 0; });
    EXPECT_EQ(files.count(), 1);
}

TEST(SingleInstance, WhileHeldASenderGetsNoAnswerAndOpensItsFilesItself) {
    ASSERT_TRUE(guiapp::ensure());
    const QString folder = freshFolder("instance");
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesHanded);
    // A held primary keeps its folder but answers nobody, so the probe gives up after its 800 ms
    // and reports "alone".
    first.hold(true);
    EXPECT_EQ(runProbe(folder, 800, {QStringLiteral("/late.mov")}), QStringLiteral("alone"));
    // The quit was cancelled: the sender already opened its file, so it is not opened twice.
    guiapp::settle(300);
    first.hold(false);
    // Gives anything the release might have queued a chance to arrive, so that the count of 0
    // means the message was dropped and not merely late.
    QCoreApplication::processEvents();
    EXPECT_EQ(files.count(), 0);
}

TEST(SingleInstance, ALockLeftByAKilledProcessIsTakenOver) {
    ASSERT_TRUE(guiapp::ensure());
    const QString folder = freshFolder("instance");
    // The primary has to be a separate process here, since it is ended with SIGKILL, which cannot
    // be caught and so leaves no chance to clean up.
    QProcess primary;
    primary.start(QStringLiteral(INSTANCE_PROBE), {folder, QStringLiteral("1000")});
    // The printed role shows that the probe already holds the folder. Killed any earlier, it might
    // leave nothing behind to take over.
    ASSERT_TRUE(primary.waitForReadyRead(10000));
    ASSERT_EQ(primary.readLine().trimmed(), QByteArray("primary"));
    ::kill(pid_t(primary.processId()), SIGKILL);
    // Waits until the process is really gone, so the next instance meets what it left and not a
    // primary that is still running.
    primary.waitForFinished(5000);
    SingleInstance next(folder);
    EXPECT_EQ(next.start({}, 1000), SingleInstance::Role::primary);
}

TEST(SingleInstance, OnlyAPrivateFolderOfThisUserIsListenedIn) {
    ASSERT_TRUE(guiapp::ensure());
    // Someone else: the folder in the shared temporary folder may have been made by anyone.
    const uid_t stranger = ::geteuid() == 12345 ? 12346 : 12345;
    enum class Setup { looseMode, foreignFolder, linkedFolder, foreignParent, openParent };
    // Only a folder that belongs to this user is put right and used; in the other cases start
    // falls back to "alone" and leaves no socket.
    const struct {
        const char* what;
        Setup setup;
        SingleInstance::Role role;
    } cases[] = {
        {"a folder of ours open to all is closed and used", Setup::looseMode, SingleInstance::Role::primary},
        {"a folder of another user", Setup::foreignFolder, SingleInstance::Role::alone},
        {"a link to a folder of ours", Setup::linkedFolder, SingleInstance::Role::alone},
        {"inside another user's folder", Setup::foreignParent, SingleInstance::Role::alone},
        {"inside a folder anyone may write, without the sticky bit", Setup::openParent,
         SingleInstance::Role::alone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString parent = freshFolder("instance");
        const QString folder = parent + QStringLiteral("/halvorin");
        ASSERT_TRUE(QDir().mkpath(parent));
        const QByteArray parentPath = QFile::encodeName(parent);
        const QByteArray path = QFile::encodeName(folder);
        switch (c.setup) {
        case Setup::looseMode:
            ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
            // Set separately because the mode given to mkdir is reduced by the process's umask;
            // chmod makes it exactly 0777.
            ASSERT_EQ(::chmod(path.constData(), 0777), 0);
            break;
        case Setup::foreignFolder:
            ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
            ASSERT_EQ(::chown(path.constData(), stranger, stranger), 0);
            break;
        case Setup::linkedFolder: {
            // The link's target is a private folder of this user, so the link itself is the only
            // reason left for refusing.
            const QByteArray ours = QFile::encodeName(parent + QStringLiteral("/ours"));
            ASSERT_EQ(::mkdir(ours.constData(), 0700), 0);
            ASSERT_EQ(::symlink(ours.constData(), path.constData()), 0);
            break;
        }
        case Setup::foreignParent:
            // The folder inside is not created here, so the owner of its parent alone must be
            // enough for start to refuse.
            ASSERT_EQ(::chmod(parentPath.constData(), 0755), 0);
            ASSERT_EQ(::chown(parentPath.constData(), stranger, stranger), 0);
            break;
        case Setup::openParent:
            // Without the sticky bit, anyone who may write to the parent can rename or replace the
            // folder in it, whoever owns that folder.
            ASSERT_EQ(::chmod(parentPath.constData(), 0777), 0);
            break;
        }
        SingleInstance instance(folder);
        EXPECT_EQ(instance.start({}, 300), c.role);
        const bool socket = QFileInfo::exists(folder + QStringLiteral("/instance.sock"));
        EXPECT_EQ(socket, c.role == SingleInstance::Role::primary);
        if (c.role == SingleInstance::Role::primary) {
            struct stat st {};
            ASSERT_EQ(::stat(path.constData(), &st), 0);
            // The mask drops the file type and keeps all permission bits with setuid, setgid and
            // sticky, so 0777 must have become exactly 0700.
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        }
    }
}
