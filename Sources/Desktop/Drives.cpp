/*
 * Tells user mounts from system mounts and learns from sysfs what kind of disk lies behind one.
 * mountedVolumes copies Qt's storage data into plain MountEntry values, and the two other
 * functions work on those alone. readFacts starts with nothing known and returns as soon as a
 * piece is missing, leaving `read` false.
 */
#include <Desktop/Drives.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

namespace desktop {

namespace {

const QSet<QString>& pseudoFileSystems() {
    static const QSet<QString> types{
        "proc",      "sysfs",           "devtmpfs",    "devpts",        "tmpfs",   "cgroup",
        "cgroup2",   "securityfs",      "pstore",      "debugfs",       "tracefs", "configfs",
        "fusectl",   "mqueue",          "hugetlbfs",   "bpf",           "autofs",  "overlay",
        "squashfs",  "efivarfs",        "binfmt_misc", "rpc_pipefs",    "nsfs",    "ramfs",
        "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.snapfuse", "none",
    };
    return types;
}

bool isNetworkFileSystem(const QString& type) {
    static const QSet<QString> types{
        "nfs",         "nfs4", "cifs", "smb3", "smbfs",     "fuse.sshfs",  "sshfs",     "davfs",
        "fuse.davfs2", "9p",   "afs",  "ceph", "glusterfs", "fuse.rclone", "fuse.s3fs", "fuse.glusterfs"};
    return types.contains(type);
}

QString readLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An unreadable file and a blank line both give an empty string, which readFacts takes as
    // unknown.
    return QString::fromLatin1(file.readLine(64)).trimmed();
}

} // namespace

QList<MountEntry> mountedVolumes() {
    QList<MountEntry> list;
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes())
        list.append({info.rootPath(), QString::fromLocal8Bit(info.device()),
                     QString::fromLatin1(info.fileSystemType()), info.name(),
                     info.isValid() && info.isReady()});
    return list;
}

bool isUserMount(const MountEntry& mount) {
    if (!mount.ready || pseudoFileSystems().contains(mount.fileSystemType))
        return false;
    // Cleaning resolves ".." and drops a closing slash first, so /mnt/../home does not pass as a
    // mount below /mnt, nor does /mnt/ itself.
    const QString root = QDir::cleanPath(mount.root);
    for (const char* parent : {"/media/", "/run/media/", "/mnt/"})
        if (root.startsWith(QLatin1String(parent)) && root.size() > qsizetype(qstrlen(parent)))
            return true;
    return false;
}

DriveFacts readFacts(const MountEntry& mount, const QString& sysRoot) {
    DriveFacts facts;
    if (isNetworkFileSystem(mount.fileSystemType)) {
        facts.read = true;
        facts.local = false;
        return facts;
    }
    if (!mount.device.startsWith(u"/dev/"))
        return facts; // unknown
    // Set before sysfs is asked, so a local device keeps this answer even when `read` stays false.
    facts.local = true;
    // /dev/disk/by-label/X and friends are links to the real node.
    const QString canonical = QFileInfo(mount.device).canonicalFilePath();
    const QString node = QFileInfo(canonical.isEmpty() ? mount.device : canonical).fileName();
    // The class entry is a link into the device tree. Its resolved path names the buses on the
    // way, which the test for external drives below relies on.
    QString sysPath = QFileInfo(sysRoot + "/class/block/" + node).canonicalFilePath();
    if (sysPath.isEmpty())
        return facts;
    // A partition's disk is the folder above it.
    if (QFileInfo::exists(sysPath + "/partition"))
        sysPath = QFileInfo(sysPath).absolutePath();
    const QString removable = readLine(sysPath + "/removable");
    if (removable.isEmpty())
        return facts;
    facts.read = true;
    facts.removable = removable == u"1";
    const bool external = sysPath.contains(u"/usb") || sysPath.contains(u"/firewire") ||
                          sysPath.contains(u"/mmc") || sysPath.contains(u"/memstick");
    // A USB hard disk may report removable as 0; its path still contains /usb, so it counts as
    // neither removable nor internal.
    facts.internal = !facts.removable && !external;
    return facts;
}

} // namespace desktop
