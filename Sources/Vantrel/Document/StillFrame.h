// The picture of the edit at one time, exactly as playback and export draw it, and writing it as PNG.
#pragma once

#include <Media/MediaError.h>
#include <Vantrel/Services/Composer.h>

#include <QImage>
#include <QString>

#include <filesystem>
#include <optional>

namespace vantrel::StillFrame {

// The exact frame of a built movie at `at` (turns, flips and size applied). Off the main thread.
media::Result<QImage> pictureAt(const BuiltMovie& movie, VantrelKit::Micros at);

// Encodes the picture as PNG and writes it in one step: a reader never sees half a file, and an old file
// there stays whole until the new one is complete. The failure's sentence, or nothing.
std::optional<QString> writePng(const QImage& picture, const std::filesystem::path& path);

} // namespace vantrel::StillFrame
