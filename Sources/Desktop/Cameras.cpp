/*
 * Lists the V4L2 capture nodes of a device folder in the order of their numbers. Names of the form
 * videoN are collected and sorted first; then each node is checked with stat, opened and asked for
 * its capabilities, and a node that fails a step is skipped without an error. What remains gets
 * its identity from the by-id links, or from the node path when no link leads there.
 */
#include <Desktop/Cameras.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QString stableCameraId(const QString& node, const QString& byIdFolder) {
    const QString target = QFileInfo(node).canonicalFilePath();
    if (target.isEmpty())
        return node;
    QDir dir(byIdFolder);
    // Links to device nodes are listed under QDir::System. Sorting by name keeps the choice the
    // same on each call when several links lead to one node.
    QStringList links = dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& link : links) {
        const QString path = dir.absoluteFilePath(link);
        if (QFileInfo(path).isSymLink() && QFileInfo(path).canonicalFilePath() == target)
            return path;
    }
    return node;
}

QList<CameraDevice> cameras(const QString& deviceFolder, const QString& byIdFolder) {
    static const QRegularExpression videoNode(QStringLiteral("^video(\\d+)$"));
    QList<std::pair<int, QString>> nodes;
    for (const QString& name :
         QDir(deviceFolder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const auto match = videoNode.match(name);
        if (match.hasMatch())
            nodes.append({match.captured(1).toInt(), QDir(deviceFolder).absoluteFilePath(name)});
    }
    // Pairs compare by number first, so video2 comes before video10; sorting the names would turn
    // them round.
    std::sort(nodes.begin(), nodes.end());

    QList<CameraDevice> list;
    for (const auto& [number, node] : nodes) {
        const QByteArray path = QFile::encodeName(node);
        struct stat st {};
        if (::stat(path.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        Fd device{::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC)};
        // The capability query needs no write access, so a node that may only be read is still
        // listed.
        if (device.fd < 0)
            device.fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (device.fd < 0)
            continue;
        v4l2_capability caps{};
        if (::ioctl(device.fd, VIDIOC_QUERYCAP, &caps) != 0)
            continue;
        // The capabilities field describes the whole device, device_caps just the opened node, so
        // the narrower one is used where the driver fills it in.
        const __u32 deviceCaps =
            (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
        // Metadata and output nodes of the same camera have no capture capability.
        if (!(deviceCaps & V4L2_CAP_VIDEO_CAPTURE))
            continue;
        const char* card = reinterpret_cast<const char*>(caps.card);
        // The card name is a fixed-size array; strnlen stops at its end even without a terminating
        // zero.
        const QString name = QString::fromUtf8(card, static_cast<qsizetype>(strnlen(card, sizeof caps.card)));
        list.append(
            {stableCameraId(node, byIdFolder), name.isEmpty() ? QFileInfo(node).fileName() : name, node});
    }
    return list;
}

} // namespace desktop
