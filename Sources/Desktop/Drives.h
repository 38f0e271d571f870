// Mounted drives a user can pull from: removable and user-mounted volumes, never the root or system mounts.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace desktop {

struct MountEntry {
    QString root;           // mount point
    QString device;         // e.g. /dev/sdb1, or server:/share
    QString fileSystemType; // e.g. vfat, nfs4
    QString label;          // the volume's name, may be empty
    bool ready = true;
};

// What is known of a drive. `read` is false when nothing could be learnt of it.
struct DriveFacts {
    bool read = false;
    bool internal = false;
    std::optional<bool> local;
    bool removable = false;
};

QList<MountEntry> mountedVolumes();

// Mounts a person made or plugged in: under /media, /run/media or /mnt, and no pseudo file system.
bool isUserMount(const MountEntry& mount);

// Reads removable and internal from sysfs (`sysRoot` is /sys but for tests), local from the file system type.
DriveFacts readFacts(const MountEntry& mount, const QString& sysRoot = QStringLiteral("/sys"));

} // namespace desktop
