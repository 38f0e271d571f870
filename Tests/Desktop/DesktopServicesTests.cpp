/*
 * Checks mounts, drives, cameras, recent documents, revealing and copying files, and mail against
 * things made for the tests: a small sysfs tree, a folder of pretend device nodes, a settings file
 * and an xdg-email script. The tests that touch the clipboard, the file manager or mail first
 * ensure a GUI application. Where a result comes later, they wait for it with a time limit.
 */
#include <Desktop/Cameras.h>
#include <Desktop/Drives.h>
#include <Desktop/FileManager.h>
#include <Desktop/RecentDocuments.h>
#include <Desktop/Sharing.h>
#include <Desktop/UserDefaults.h>

#include "DesktopFixtures.h"
#include <GuiApplication.h>
#include <TestSupport.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

using namespace desktop;
using namespace desktopfixtures;

namespace {

// ASSERT_EQ returns from this function alone, so a link that cannot be made fails the test but
// lets the caller run on.
void link(const QString& target, const QString& at) {
    QDir().mkpath(QFileInfo(at).absolutePath());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

bool ensureGuiApplication() {
    return guiapp::ensure();
}

// A sysfs tree with one USB stick partition, one SATA disk partition and one removable card.
QString fakeSys() {
    const QString sys = freshFolder("sys");
    const QString usbDisk = sys + "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb";
    // The stick and the SATA disk both say 0 here, so this flag cannot tell them apart; the bus in
    // the device path can.
    writeText(usbDisk + "/removable", "0\n");
    writeText(usbDisk + "/sdb1/partition", "1\n");
    // The class folder holds links into the device tree, where a partition lies inside its disk.
    // The removable file belongs to the disk, so it is one level above what the sdb1 link leads
    // to.
    link(usbDisk + "/sdb1", sys + "/class/block/sdb1");
    const QString sata = sys + "/devices/pci0000:00/0000:00:17.0/ata1/host0/block/sda";
    writeText(sata + "/removable", "0\n");
    writeText(sata + "/sda3/partition", "3\n");
    link(sata + "/sda3", sys + "/class/block/sda3");
    const QString reader = sys + "/devices/pci0000:00/0000:00:1d.0/host7/block/sdc";
    writeText(reader + "/removable", "1\n");
    link(reader, sys + "/class/block/sdc");
    return sys;
}

} // namespace

TEST(Drives, UserMountsOnly) {
    struct Case {
        MountEntry mount;
        bool user;
    } cases[] = {
        {{"/", "/dev/sda2", "ext4", "", true}, false},
        {{"/home", "/dev/sda3", "ext4", "", true}, false},
        {{"/boot/efi", "/dev/sda1", "vfat", "", true}, false},
        {{"/media/ann/STICK", "/dev/sdb1", "vfat", "STICK", true}, true},
        {{"/run/media/ann/CARD", "/dev/sdc", "exfat", "", true}, true},
        {{"/mnt/share", "srv:/x", "nfs4", "", true}, true},
        {{"/media", "/dev/sdb1", "vfat", "", true}, false},
        {{"/mnt/", "/dev/sdb1", "vfat", "", true}, false},
        {{"/media/ann/STICK", "/dev/sdb1", "vfat", "STICK", false}, false},
        {{"/media/ann/snap", "/dev/loop1", "squashfs", "", true}, false},
        {{"/run/user/1000/gvfs", "gvfsd-fuse", "fuse.gvfsd-fuse", "", true}, false},
        {{"/mediax/a", "/dev/sdb1", "vfat", "", true}, false},
        {{"/media/../etc", "/dev/sdb1", "vfat", "", true}, false},
    };
    // A user mount lies below /media, /run/media or /mnt; those folders themselves do not count,
    // even with a slash at the end. Neither does a path that merely begins with the same letters,
    // such as /mediax/a, one that climbs out through .., or a squashfs image on a loop device.
    for (const auto& c : cases)
        EXPECT_EQ(isUserMount(c.mount), c.user) << c.mount.root.toStdString();
}

TEST(Drives, FactsFromSysfs) {
    const QString sys = fakeSys();
    struct Case {
        const char* what;
        MountEntry mount;
        bool read, internal;
        std::optional<bool> local;
        bool removable;
    } cases[] = {
        {"usb partition", {"/media/a/S", "/dev/sdb1", "vfat", "", true}, true, false, true, false},
        {"sata partition", {"/mnt/d", "/dev/sda3", "ext4", "", true}, true, true, true, false},
        {"card reader disk", {"/media/a/C", "/dev/sdc", "exfat", "", true}, true, false, true, true},
        {"unknown node", {"/media/a/X", "/dev/sdz9", "ext4", "", true}, false, false, true, false},
        {"network", {"/mnt/n", "srv:/x", "nfs4", "", true}, true, false, false, false},
        {"no device", {"/mnt/f", "fuse-thing", "fuse.thing", "", true}, false, false, std::nullopt, false},
    };
    // Local has three answers: true for a /dev node, even one the tree does not know, false for
    // nfs4, and unset for a FUSE mount whose source is no device. The network share counts as read
    // although it has nothing in sysfs.
    for (const auto& c : cases) {
        const DriveFacts f = readFacts(c.mount, sys);
        EXPECT_EQ(f.read, c.read) << c.what;
        EXPECT_EQ(f.internal, c.internal) << c.what;
        EXPECT_EQ(f.local, c.local) << c.what;
        EXPECT_EQ(f.removable, c.removable) << c.what;
    }
    EXPECT_FALSE(mountedVolumes().isEmpty());
}

TEST(Cameras, OnlyCaptureDevicesWithStableIds) {
    const QString dev = freshFolder("dev");
    // Regular files and a FIFO named like nodes are no cameras and must not hang the scan.
    writeText(dev + "/video0", "");
    writeText(dev + "/video1", "");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dev + "/video2").constData(), 0600), 0);
    writeText(dev + "/videoX", "");
    EXPECT_TRUE(cameras(dev, dev + "/v4l/by-id").isEmpty());

    link(dev + "/video1", dev + "/v4l/by-id/usb-Example_Cam-video-index0");
    // The id is the by-id link that leads to the node. Without such a link, or without the folder,
    // the node's own path serves.
    EXPECT_EQ(stableCameraId(dev + "/video1", dev + "/v4l/by-id"),
              dev + "/v4l/by-id/usb-Example_Cam-video-index0");
    EXPECT_EQ(stableCameraId(dev + "/video0", dev + "/v4l/by-id"), dev + "/video0");
    EXPECT_EQ(stableCameraId(dev + "/video0", dev + "/nonexistent"), dev + "/video0");
    cameras(); // the real machine's devices, whatever they are, without a crash
}

TEST(RecentDocuments, MostRecentFirstWithoutRepeats) {
    const QString folder = freshFolder("recent");
    UserDefaults defaults(folder + "/settings.json");
    RecentDocuments recent(defaults);
    EXPECT_TRUE(recent.paths().isEmpty());
    recent.note("/m/a.mov");
    recent.note("/m/b.mp4");
    recent.note("/m/a.mov");
    // Noting a.mov a second time moves it to the front.
    EXPECT_EQ(recent.paths(), (QStringList{"/m/a.mov", "/m/b.mp4"}));
    for (int i = 0; i < 12; ++i)
        recent.note(QStringLiteral("/m/%1.mov").arg(i));
    // Fourteen different paths have been noted by now, and the list stops at its limit with the
    // newest in front.
    EXPECT_EQ(recent.paths().size(), RecentDocuments::limit);
    EXPECT_EQ(recent.paths().first(), "/m/11.mov");
    // Kept in the store, so a new window or launch sees it.
    UserDefaults again(folder + "/settings.json");
    EXPECT_EQ(RecentDocuments(again).paths().first(), "/m/11.mov");
    // A number where the list belongs reads as no documents, and the next note puts a proper list
    // in its place.
    defaults.set(RecentDocuments::key, 5);
    EXPECT_TRUE(recent.paths().isEmpty());
    recent.note("/m/z.mov");
    EXPECT_EQ(recent.paths(), QStringList{"/m/z.mov"});
}

TEST(FileManager, RevealFallsBackToTheFolderWhenNoFileManagerAnswers) {
    ASSERT_TRUE(ensureGuiApplication());
    const QString folder = freshFolder("reveal");
    QString opened;
    revealInFileManager(folder + "/clip.mov", [&](const QString& f) { opened = f; });
    // The callback is the fallback, called when no file manager answers. Running out of time
    // therefore means that one did, which is no failure, so the test is skipped.
    if (!guiapp::waitUntil([&] { return !opened.isEmpty(); }, 8000))
        GTEST_SKIP() << "a file manager answered on this machine's session bus";
    EXPECT_EQ(opened, folder);
}

TEST(FileManager, CopyFileForPasting) {
    ASSERT_TRUE(ensureGuiApplication());
    copyFileToClipboard("/home/ann/Videos/Halvorin/clip 1.mp4");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile(), "/home/ann/Videos/Halvorin/clip 1.mp4");
    // The format that GNOME's file manager reads: the action, a newline, then the percent-encoded
    // URL with no newline after it.
    EXPECT_EQ(data->data("x-special/gnome-copied-files"),
              QByteArray("copy\nfile:///home/ann/Videos/Halvorin/clip%201.mp4"));
}

TEST(Sharing, MailNeedsXdgEmailAndSaysWhenItGivesUp) {
    ASSERT_TRUE(ensureGuiApplication());
    const QString empty = freshFolder("path");
    const QByteArray saved = qgetenv("PATH");
    // With PATH at an empty folder no installed xdg-email can be found. The change holds for the
    // whole process, and since the checks from here on are EXPECT ones, a failed check still
    // reaches the line that restores it.
    qputenv("PATH", QFile::encodeName(empty));
    EXPECT_FALSE(canSendMail());
    bool failed = false;
    sendMail("/tmp/x.mp4", [&] { failed = true; });
    // No program can be started, so the failure is told before sendMail returns; with a script it
    // has to be waited for.
    EXPECT_TRUE(failed);
    // A stand-in xdg-email records how it was called.
    const QString record = empty + "/record.txt";
    const auto standIn = [&](const QByteArray& ending) {
        // PATH holds just this folder when the script runs, so it names /bin/sh in full and uses
        // printf, which common shells have built in.
        writeText(empty + "/xdg-email", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                            QFile::encodeName(record) + "\"\n" + ending);
        QFile::setPermissions(empty + "/xdg-email", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const auto recorded = [&] {
        QFile f(record);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    standIn("exit 0\n");
    EXPECT_TRUE(canSendMail());
    failed = false;
    sendMail("/tmp/a b;$(x).mp4", [&] { failed = true; });
    EXPECT_TRUE(guiapp::waitUntil([&] { return recorded().count('\n') == 2; }, 10000));
    // A complete record does not mean that the script has ended. This condition never holds, so
    // the call waits the full 300 ms, in which a wrongly reported failure could still arrive.
    guiapp::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(failed) << "a mail program took the file";
    EXPECT_EQ(recorded(), QByteArray("--attach\n/tmp/a b;$(x).mp4\n"));
    // Where no mail program answers, xdg-email ends with status 3.
    standIn("exit 3\n");
    sendMail("/tmp/b.mp4", [&] { failed = true; });
    EXPECT_TRUE(guiapp::waitUntil([&] { return failed; }, 10000));
    qputenv("PATH", saved);
}
