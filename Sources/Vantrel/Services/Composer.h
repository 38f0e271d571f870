// Turns a reel into a composition the media engine plays and exports, decides when the original frames can be
// copied, and names codecs.
#pragma once

#include <Media/Affine.h>
#include <Media/Asset.h>
#include <Media/Composition.h>
#include <Media/FrameGrid.h>
#include <Media/MediaError.h>
#include <Media/VideoComposition.h>
#include <Vantrel/Services/PlayerError.h>
#include <VantrelKit/Reel.h>

#include <QFuture>
#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace vantrel {

// Where one span's picture lands: its layer transform and its size in the rendered frame.
struct SpanGeometry {
    media::Affine transform;
    QSize size;
    friend bool operator==(const SpanGeometry&, const SpanGeometry&) = default;
};

// What a build gives: the assembled movie and the facts the document shows. Owns its composition and video
// composition; nothing in it refers back to the reel.
struct BuiltMovie {
    media::CompositionPtr composition;
    media::VideoCompositionPtr video; // null when no span has a picture
    media::FrameGridPtr frames;       // where the picture changes; null with `video`
    double frameRate = 30;
    QSize picture{1280, 720};
    std::string videoCodec;
    std::string audioCodec;
};

// Why a build failed: the player's own sentence, or the media engine's error unchanged.
class BuildError {
public:
    BuildError(PlayerError error) : error_(std::move(error)) {}
    BuildError(media::MediaError error) : error_(std::move(error)) {}

    const PlayerError* playerError() const { return std::get_if<PlayerError>(&error_); }
    const media::MediaError* mediaError() const { return std::get_if<media::MediaError>(&error_); }
    std::string errorDescription() const;

private:
    std::variant<PlayerError, media::MediaError> error_;
};

// A built movie or the reason there is none.
using BuildResult = media::Result<BuiltMovie, BuildError>;

// The edit is one span of one file: copy that range of it.
struct PictureCopyRange {
    std::string path;
    media::TimeRange range;
};
// The edit is several spans of one file, back to back in a composition the pass-through copy accepts.
struct PictureCopyJoined {
    media::CompositionPtr composition;
};
// What a copy of the original frames needs.
using PictureCopy = std::variant<PictureCopyRange, PictureCopyJoined>;

namespace Composer {

// The short's frame: vertical, 1080 × 1920.
inline const QSize shortSize{1080, 1920};

// Builds on a worker thread; the result arrives through the future. Every build opens its own sources, so
// several may run at once.
QFuture<BuildResult> build(VantrelKit::Reel reel, std::optional<QSize> shortTarget = std::nullopt);
// The same on the calling thread (never the main thread: it reads the source files). A build that `stopped`
// ends (its result no longer wanted) ends early, as a failure.
BuildResult buildNow(const VantrelKit::Reel& reel, std::optional<QSize> shortTarget = std::nullopt,
                     const std::function<bool()>& stopped = {});

// The first reason why the reel's original frames cannot be copied, in the words the export panel shows;
// nothing when they can. Pure: opens no file.
std::optional<std::string> copyRefusal(const VantrelKit::Reel& reel);

// How to copy the reel's original frames, or nothing when no exact copy can be made. Never fails otherwise;
// opens no file for a single piece and the source once for several.
QFuture<std::optional<PictureCopy>> pictureCopy(VantrelKit::Reel reel);
// The same on the calling thread (never the main thread).
std::optional<PictureCopy> pictureCopyNow(const VantrelKit::Reel& reel);

// Orients a source picture by its preferred transform, mirrors it, turns it by quarter turns (clockwise for
// positive counts), rounds its size up to even numbers and, for a short, scales it to cover the target and
// centres it there.
SpanGeometry spanGeometry(QSizeF naturalSize, const media::Affine& preferredTransform,
                          std::int64_t quarterTurns, bool flipHorizontal, bool flipVertical,
                          std::optional<QSize> shortTarget);

// The frame rate after a picture span of this nominal rate: rates of 1 or less, and rates that are not
// numbers, keep the previous one.
double nextFrameRate(double previous, double nominal);

// n for a frame duration of 1/n s: the rate rounded half away from zero, at least 1.
int frameTimescale(double frameRate);

// The length of one frame of a picture track: its exact rate turned over (1001/30000 s), so that the edit is
// drawn on the picture's own frames; 1/n s by frameTimescale when the track states no exact rate.
media::Rational frameDurationOf(media::Rational exactRate, double frameRate);

} // namespace Composer

// The codec name of a track's format: "" when it has none.
std::string codecName(const media::AssetTrack& track);

// A four-character code, most significant byte first, read as Mac OS Roman and trimmed of spaces, tabs and
// no-break spaces; a code that trims to nothing is given as eight lower-case hexadecimal digits.
std::string codecNameFromCode(std::uint32_t code);

} // namespace vantrel
