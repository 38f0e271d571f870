// Video capture devices (V4L2) with a stable identity and the name the driver gives them.
#pragma once

#include <QList>
#include <QString>

namespace desktop {

struct CameraDevice {
    QString uniqueID; // the /dev/v4l/by-id link when there is one, else the device node
    QString name;     // the driver's card name
    QString node;     // e.g. /dev/video0
    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// Capture devices in node order; nodes that are not single-planar capture devices are left out.
QList<CameraDevice> cameras(const QString& deviceFolder = QStringLiteral("/dev"),
                            const QString& byIdFolder = QStringLiteral("/dev/v4l/by-id"));

// The by-id link that leads to the node, or the node itself.
QString stableCameraId(const QString& node, const QString& byIdFolder);

} // namespace desktop
