/*
 * Assembles a reel's pieces into one composition with at most one picture and one sound track, and
 * works out whether the original frames could be copied instead. buildNow walks the pieces in
 * order, moving a shared timeline position forward, and gives each pictured span its own transform
 * from spanGeometry, so differently shaped sources can share a track. The frame size, frame rate
 * and codec names are gathered on that walk and become the video composition at its end.
 * pictureCopyNow relies on copyRefusal having ruled out whatever would need new frames. build and
 * pictureCopy run these on a worker.
 */
#include <Vantrel/Services/Composer.h>

#include <Media/ExportSession.h>

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace vantrel {

namespace {

// Sizes beyond this come only from hostile display matrices; they must not overflow an int.
constexpr double largestSide = 1 << 24;

// Rounds to the nearest whole number and then up to an even one: 1080.6 becomes 1081, then 1082.
// The finite test comes first because clamp lets a NaN through, and the clamp comes before the
// cast because a double out of int's range cannot be converted. The upper limit is itself even, so
// adding 1 never passes it.
int evenSide(double side) {
    if (!std::isfinite(side))
        side = 2;
    auto rounded = static_cast<int>(std::round(std::clamp(side, 2.0, largestSide)));
    return rounded % 2 ? rounded + 1 : rounded;
}

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// Mac OS Roman's upper half as Unicode.
constexpr char16_t macRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Three bytes are enough for any single char16_t. Surrogate pairs are not joined, and none arise
// from the ASCII range or the table above. 0x00A9 takes the two-byte branch and becomes C2 A9.
void appendUtf8(std::string& out, char16_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isHorizontalSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0x00A0;
}

} // namespace

// The order of the tests decides which sentence is shown when several apply. A nullopt also
// promises pictureCopyNow that there is at least one piece, that all pieces use one media, and
// that each has a positive length equal on source and timeline.
std::optional<std::string> Composer::copyRefusal(const VantrelKit::Reel& reel) {
    if (reel.duration() <= 0 || reel.pieces.empty())
        return "Open a movie first.";
    // Only the last two bits count, so four turns, or minus four, are no turn at all.
    if ((reel.quarterTurns & 3) != 0 || reel.flipHorizontal || reel.flipVertical)
        return "A turn makes a new picture.";
    if (!reel.videoEnabled || !reel.audioEnabled)
        return "Hiding a track makes a new picture.";
    for (const auto& piece : reel.pieces)
        if (piece.sourceDuration <= 0 || piece.sourceDuration != piece.timelineDuration)
            return "A fit makes a new picture.";
    for (const auto& piece : reel.pieces)
        if (piece.media != reel.pieces.front().media)
            return "Different movies make a new picture.";
    return std::nullopt;
}

// Builds the transform step by step, each then() acting on the result of the one before, so the
// order of the steps matters. After each mirror or turn the translation brings the picture back to
// the origin, which the next step takes for granted.
SpanGeometry Composer::spanGeometry(QSizeF naturalSize, const media::Affine& preferredTransform,
                                    std::int64_t quarterTurns, bool flipHorizontal, bool flipVertical,
                                    std::optional<QSize> shortTarget) {
    using media::Affine;
    auto oriented = preferredTransform.mapRect(QRectF(QPointF(0, 0), naturalSize));
    double w = std::max(2.0, finiteOr(std::abs(oriented.width()), 2));
    double h = std::max(2.0, finiteOr(std::abs(oriented.height()), 2));

    // A rotating preferred transform can leave the picture at negative coordinates; this moves its
    // top left corner to 0,0.
    Affine t = preferredTransform.then(Affine::translation(-oriented.x(), -oriented.y()));
    // Mirrors act on the oriented picture, before it is turned.
    if (flipHorizontal)
        t = t.then({-1, 0, 0, 1, w, 0});
    // Maps y to h - y, so the picture stays within 0 to h.
    if (flipVertical)
        t = t.then({1, 0, 0, -1, 0, h});
    double spanW = w, spanH = h;
    switch (quarterTurns & 3) { // two's complement: -1 turns as 3
    case 1:
        // Maps (x, y) to (h - y, x): the top left corner goes to the top right, a clockwise
        // quarter turn. Width and height change places with it.
        t = t.then({0, 1, -1, 0, h, 0});
        std::swap(spanW, spanH);
        break;
    case 2:
        t = t.then({-1, 0, 0, -1, w, h});
        break;
    case 3:
        t = t.then({0, -1, 1, 0, 0, w});
        std::swap(spanW, spanH);
        break;
    default:
        break;
    }
    // Only the frame is made even here; the transform is not stretched to match. A side of 1081
    // gets a frame of 1082 while the picture still reaches 1081, a difference buildNow follows in
    // `drawn`.
    QSize size(evenSide(spanW), evenSide(spanH));
    if (shortTarget) {
        double tw = shortTarget->width(), th = shortTarget->height();
        // The larger ratio covers the target and the overflow is cut evenly on both sides. 1920 ×
        // 1080 into 1080 × 1920 gives ratios 0.5625 and 1.7778; at 1.7778 the picture is about
        // 3413 wide and is shifted left by about 1167.
        double s = std::max(tw / size.width(), th / size.height());
        t = t.then(Affine::scale(s, s))
                .then(Affine::translation((tw - s * size.width()) / 2, (th - s * size.height()) / 2));
        size = *shortTarget;
    }
    return {t, size};
}

double Composer::nextFrameRate(double previous, double nominal) {
    // Not a number, and infinity, cannot become a frame duration.
    return std::isfinite(nominal) && nominal > 1 ? nominal : previous;
}

// An exact rate of 30000/1001 gives 1001/30000 s. Rates below one frame per second, and rates with
// a zero or negative part, take the rounded path, so a frame never lasts longer than 1 s.
media::Rational Composer::frameDurationOf(media::Rational exactRate, double frameRate) {
    if (exactRate.num > 0 && exactRate.den > 0 && exactRate.num >= exactRate.den)
        return {exactRate.den, exactRate.num};
    return {1, frameTimescale(frameRate)};
}

int Composer::frameTimescale(double frameRate) {
    if (!std::isfinite(frameRate) || frameRate < 1)
        return 1;
    // The limit is applied while the value is still a double, because casting a number beyond
    // INT_MAX is undefined.
    return static_cast<int>(std::min(std::round(frameRate), static_cast<double>(INT_MAX)));
}

// 0x61766331 reads as "avc1", and 0x72617720 as "raw" once its trailing space is trimmed. Four
// spaces trim to nothing and give "20202020". Zero bytes are not trimmed, which is why codecName
// handles a code of 0 before calling this.
std::string codecNameFromCode(std::uint32_t code) {
    std::u16string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        auto byte = static_cast<unsigned char>(code >> shift);
        text += byte < 0x80 ? static_cast<char16_t>(byte) : macRomanHigh[byte - 0x80];
    }
    size_t first = 0, last = text.size();
    while (first < last && isHorizontalSpace(text[first]))
        ++first;
    while (last > first && isHorizontalSpace(text[last - 1]))
        --last;
    if (first == last) {
        // Eight digits and the terminating zero.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(code));
        return hex;
    }
    std::string name;
    for (size_t i = first; i < last; ++i)
        appendUtf8(name, text[i]);
    return name;
}

} // namespace vantrel

namespace vantrel {

namespace {

using media::Micros;
// Range ends are tested as start > latest - length, since start + length could itself overflow.
// The lengths are known to be positive by then, so the subtraction cannot.
constexpr Micros latest = std::numeric_limits<Micros>::max();

// One build's open sources, by path exactly as stored; opened on first need, dropped with the build.
class AssetCache {
public:
    // A path used by many pieces, or for both picture and sound, is loaded once. Failures are not
    // remembered; buildNow gives up at the first one.
    media::Result<media::AssetPtr> asset(const std::string& path) {
        if (auto found = assets_.find(path); found != assets_.end())
            return found->second;
        auto loaded = media::Asset::load(path);
        if (!loaded)
            return loaded.error();
        assets_.emplace(path, *loaded);
        return *loaded;
    }

private:
    std::map<std::string, media::AssetPtr> assets_;
};

// The result points into the reel and is valid only while its media list is unchanged. Null means
// that the piece names a media the reel does not list.
const VantrelKit::Media* mediaOf(const VantrelKit::Reel& reel, const VantrelKit::Uuid& id) {
    for (const auto& m : reel.media)
        if (m.id == id)
            return &m;
    return nullptr;
}

// Puts one piece's range of a source track at the insertion point, retimed to its timeline length.
media::Status insert(media::CompositionTrack& into, const media::AssetTrack& track, media::TimeRange source,
                     Micros at, Micros timelineDuration) {
    auto inserted = into.insertTimeRange(source, track, at);
    if (!inserted || source.duration == timelineDuration)
        return inserted;
    // The range to scale is where the insertion has just landed on the composition's timeline, at
    // its source length. A 4 s source placed at 10 s for a 2 s piece fills 10 to 14 s and is then
    // squeezed to end at 12 s.
    return into.scaleTimeRange({at, source.duration}, timelineDuration);
}

} // namespace

std::string BuildError::errorDescription() const {
    if (auto player = playerError())
        return player->errorDescription();
    // The variant holds one of two kinds, so without a player error this pointer is not null.
    return mediaError()->text;
}

std::string codecName(const media::AssetTrack& track) {
    return track.mediaSubType == 0 ? std::string() : codecNameFromCode(track.mediaSubType);
}

BuildResult Composer::buildNow(const VantrelKit::Reel& reel, std::optional<QSize> shortTarget,
                               const std::function<bool()>& stopped) {
    // An empty `stopped` tests false, so a build without one runs to its end.
    const auto ended = [&stopped] { return stopped && stopped(); };
    auto composition = std::make_shared<media::Composition>();
    if (reel.duration() < 1)
        return BuildError(PlayerError::empty());

    AssetCache cache;
    // Both tracks are created at the first piece that needs them and belong to the composition;
    // these pointers only borrow them. A reel without any picture therefore gets no picture track
    // and no video composition.
    media::CompositionTrack* pictureTrack = nullptr;
    media::CompositionTrack* soundTrack = nullptr;
    std::vector<media::VideoCompositionInstruction> instructions;
    Micros at = 0;
    QSize render(0, 0);
    QSizeF drawn(0, 0); // how far the pictures themselves reach, before the frame's sides are made even
    double frameRate = 30;
    media::Rational frameDuration{1, 30};
    std::string videoCodec, audioCodec;

    for (const auto& piece : reel.pieces) {
        // Checked now and then: a reel of many thousand pieces takes a while.
        if ((&piece - reel.pieces.data()) % 256 == 0 && ended())
            return BuildError(PlayerError::empty());
        const auto* media = mediaOf(reel, piece.media);
        // A skipped piece leaves `at` alone, so the following pieces close up and no gap is left.
        if (piece.timelineDuration <= 0 || piece.sourceDuration <= 0 || !media)
            continue;
        // A stored reel may hold times no timeline can reach; such a piece cannot be placed.
        if (piece.sourceStart > latest - piece.sourceDuration || at > latest - piece.timelineDuration)
            continue;
        // `source` counts in the file's own time and `span` in the edit's; their lengths differ
        // when the piece is retimed.
        const media::TimeRange source{piece.sourceStart, piece.sourceDuration};
        const media::TimeRange span{at, piece.timelineDuration};

        bool pictured = false;
        if (reel.videoEnabled) {
            // A source that cannot be opened fails the whole build, whereas one that opens but has
            // no picture track just leaves this span without a picture.
            auto asset = cache.asset(media->path);
            if (!asset)
                return BuildError(asset.error());
            if (auto track = (*asset)->firstTrack(media::MediaType::video)) {
                if (!pictureTrack && !(pictureTrack = composition->addMutableTrack(media::MediaType::video)))
                    return BuildError(PlayerError::empty());
                if (auto placed = insert(*pictureTrack, *track, source, at, piece.timelineDuration); !placed)
                    return BuildError(placed.error());
                // The first picture track with a codec name supplies it; the sound codec is chosen
                // the same way below.
                if (videoCodec.empty())
                    videoCodec = codecName(*track);
                auto geometry = spanGeometry(track->naturalSize, track->preferredTransform, reel.quarterTurns,
                                             reel.flipHorizontal, reel.flipVertical, shortTarget);
                instructions.push_back(
                    {span, media::LayerInstruction{pictureTrack->trackID(), geometry.transform}});
                // Width and height grow separately: a 1920 × 1080 span and a 1080 × 1920 span
                // together need a 1920 × 1920 frame.
                render = render.expandedTo(geometry.size);
                const QRectF placed = geometry.transform.mapRect(QRectF(QPointF(0, 0), track->naturalSize));
                drawn = drawn.expandedTo(QSizeF(placed.right(), placed.bottom()));
                // The latest span with a usable rate wins, so spans at 25 and then 50 give 50. The
                // duration changes together with the rate, so both describe the same track.
                if (const double rate = nextFrameRate(frameRate, track->nominalFrameRate);
                    rate != frameRate) {
                    frameRate = rate;
                    frameDuration = frameDurationOf(track->frameRate, rate);
                }
                pictured = true;
            }
        }
        // Once there is a picture, a span without one shows the empty background.
        if (!pictured && pictureTrack)
            instructions.push_back({span, std::nullopt});

        // Sound is inserted at the same `at` as the picture, and a piece without sound adds
        // nothing to the sound track.
        if (reel.audioEnabled) {
            auto asset = cache.asset(media->path);
            if (!asset)
                return BuildError(asset.error());
            if (auto track = (*asset)->firstTrack(media::MediaType::audio)) {
                if (!soundTrack && !(soundTrack = composition->addMutableTrack(media::MediaType::audio)))
                    return BuildError(PlayerError::empty());
                if (auto placed = insert(*soundTrack, *track, source, at, piece.timelineDuration); !placed)
                    return BuildError(placed.error());
                if (audioCodec.empty())
                    audioCodec = codecName(*track);
            }
        }
        // Advances by the timeline length whether or not the piece had a picture or sound, which
        // keeps later pieces of both tracks in step.
        at += piece.timelineDuration;
    }

    BuiltMovie movie;
    movie.composition = std::move(composition);
    movie.frameRate = frameRate;
    movie.videoCodec = std::move(videoCodec);
    movie.audioCodec = std::move(audioCodec);
    if (!instructions.empty()) {
        // A picture under the least render size is scaled up whole, by a whole factor, to reach it: it fills
        // its frame as any other picture does, rather than a corner of an empty one. The factor is even, so
        // an odd side scaled up is even as it is and no black row or column is added to make it so.
        constexpr int least = 16;
        // The floor of 1 keeps the division below from meeting an empty picture.
        const double side = std::max(1.0, std::min(drawn.width(), drawn.height()));
        // A 7 × 9 picture needs ceil(16 / 7) = 3, raised to 4, and is drawn at 28 × 36. A shorter
        // side of 16 or more gives a factor of 1 and is left as it is.
        if (int factor = static_cast<int>(std::ceil(least / side)); factor > 1) {
            factor += factor % 2;
            // Computed from `drawn`, not from `render`, whose sides may already have been rounded
            // up. All layers get the same factor, so spans keep their sizes relative to each
            // other.
            render = QSize(evenSide(drawn.width() * factor), evenSide(drawn.height() * factor));
            for (auto& instruction : instructions)
                if (instruction.layer)
                    instruction.layer->transform =
                        instruction.layer->transform.then(media::Affine::scale(factor, factor));
        }
        auto video = std::make_shared<media::VideoComposition>();
        video->renderSize = render.expandedTo(QSize(2, 2));
        video->frameDuration = frameDuration;
        video->instructions = std::move(instructions);
        if (ended())
            return BuildError(PlayerError::empty());
        // Takes the same callback, so that a build no longer wanted can also end during this step.
        auto frames = media::FrameGrid::of(movie.composition, video, ended);
        if (!frames)
            return BuildError(frames.error());
        movie.frames = std::move(*frames);
        // Read before `video` is moved away on the next line. Without a picture, the movie keeps
        // the default size of its struct.
        movie.picture = video->renderSize;
        movie.video = std::move(video);
    }
    return movie;
}

// Any obstacle gives nothing, not an error, so a caller cannot tell a refusal from a file that
// failed to open.
std::optional<PictureCopy> Composer::pictureCopyNow(const VantrelKit::Reel& reel) {
    if (copyRefusal(reel))
        return std::nullopt;
    const auto* media = mediaOf(reel, reel.pieces.front().media);
    if (!media)
        return std::nullopt;
    // The range is returned without opening the file, so a missing file does not show here.
    if (reel.pieces.size() == 1) {
        const auto& piece = reel.pieces.front();
        return PictureCopyRange{media->path, {piece.sourceStart, piece.sourceDuration}};
    }

    auto asset = media::Asset::load(media->path);
    if (!asset)
        return std::nullopt;
    auto picture = (*asset)->firstTrack(media::MediaType::video);
    if (!picture)
        return std::nullopt;
    auto composition = std::make_shared<media::Composition>();
    auto* pictureTrack = composition->addMutableTrack(media::MediaType::video);
    if (!pictureTrack)
        return std::nullopt;
    // Copied frames stay as they are stored, so the new track has to carry the source's
    // orientation.
    pictureTrack->preferredTransform = picture->preferredTransform;
    auto sound = (*asset)->firstTrack(media::MediaType::audio);
    // A source without sound is still copied, with the picture alone.
    auto* soundTrack = sound ? composition->addMutableTrack(media::MediaType::audio) : nullptr;

    Micros at = 0;
    for (const auto& piece : reel.pieces) {
        const media::TimeRange source{piece.sourceStart, piece.sourceDuration};
        // Unlike buildNow, which skips such a piece, this gives up: a copy lacking a piece would
        // not be exact.
        if (source.start > latest - source.duration || at > latest - source.duration)
            return std::nullopt;
        // No retiming is needed, because copyRefusal has let through only pieces whose source and
        // timeline lengths agree.
        if (!pictureTrack->insertTimeRange(source, *picture, at))
            return std::nullopt;
        if (soundTrack && !soundTrack->insertTimeRange(source, *sound, at))
            return std::nullopt;
        at += source.duration;
    }
    // Only where the pass-through export can copy every piece frame for frame.
    media::CompositionPtr frozen = std::move(composition);
    auto presets = media::ExportSession::exportPresets(frozen);
    if (std::find(presets.begin(), presets.end(), media::Preset::passthrough) == presets.end())
        return std::nullopt;
    return PictureCopyJoined{std::move(frozen)};
}

// The worker owns its reel, so the caller may change or drop its own meanwhile.
QFuture<std::optional<PictureCopy>> Composer::pictureCopy(VantrelKit::Reel reel) {
    return QtConcurrent::run([reel = std::move(reel)] { return pictureCopyNow(reel); });
}

// Passes no `stopped`, so a build started here cannot be ended early through that callback.
QFuture<BuildResult> Composer::build(VantrelKit::Reel reel, std::optional<QSize> shortTarget) {
    return QtConcurrent::run([reel = std::move(reel), shortTarget] { return buildNow(reel, shortTarget); });
}

} // namespace vantrel
