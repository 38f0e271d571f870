/*
 * Walks a reel in two independent ways for the filmstrip: by evenly spaced timeline times to fetch
 * thumbnails, and piece by piece to fold decoded sound into a fixed row of levels. Both find the
 * source movie through its media id and skip what cannot be opened, so a broken source costs only
 * its own part. The two reads share no state, and the stale callback ends either one early with
 * what it has gathered so far.
 */
#include <Vantrel/Document/StripReader.h>

#include <Media/Asset.h>
#include <Media/AudioReader.h>
#include <Media/ImageGenerator.h>
#include <VantrelKit/Saturating.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace vantrel::StripReader {

using VantrelKit::Micros;
namespace sat = VantrelKit::detail;

namespace {

// A thumbnail may come from up to 0.4 s either side of its time, well inside the spacing of at
// least two seconds.
constexpr Micros frameTolerance = 400'000;
const QSize frameSize{240, 136};

// The pointer leads into reel.media, so it holds only while the reel lives and its media list is
// unchanged.
const VantrelKit::Media* mediaOf(const VantrelKit::Reel& reel, const VantrelKit::Uuid& id) {
    const auto at = std::find_if(reel.media.begin(), reel.media.end(),
                                 [&](const VantrelKit::Media& m) { return m.id == id; });
    return at == reel.media.end() ? nullptr : &*at;
}

// Only regular files: a pipe or a device named in a project would hold the worker forever.
media::Result<media::AssetPtr> loadAsset(const std::string& path) {
    if (!QFileInfo(QString::fromStdString(path)).isFile())
        return media::MediaError::reading(path, "it is not a file");
    return media::Asset::load(path);
}

// The bucket of a source time of `piece`, which starts at `start` on a timeline `duration` long.
sat::Int128 bucketOf(Micros sourceTime, const VantrelKit::Piece& piece, Micros start, Micros duration) {
    // Sound that begins before the piece's source start is treated as starting there, so it lands
    // in the piece's first bucket.
    const Micros r = std::max<Micros>(0, sat::sub(sourceTime, piece.sourceStart));
    const Micros t =
        sat::add(start, VantrelKit::proportional(piece.timelineDuration, r, piece.sourceDuration));
    // In a 9 s reel a bucket is 10 ms: t = 4,500,000 gives 4,500,000 * 900 / 9,000,000 = 450. A
    // time equal to the duration gives 900, one past the last bucket. The product is formed in 128
    // bits so that a long timeline cannot overflow it.
    return static_cast<sat::Int128>(t) * levelCount / duration;
}

// A buffer (about 21 ms of sound) may span several buckets (11 ms each for a 10 s reel): each run of its
// samples lends its level to the bucket it lies in, so no bucket is left silent between buffers.
void creditBuffer(std::vector<float>& levels, const media::AudioBuffer& buffer,
                  const VantrelKit::Piece& piece, Micros start, Micros duration) {
    const int frames = buffer.frameCount();
    const bool timed = buffer.sampleRate > 0 && frames > 0;
    const auto frameBucket = [&](int frame) {
        const auto offset =
            static_cast<Micros>(static_cast<sat::Int128>(frame) * 1'000'000 / buffer.sampleRate);
        return bucketOf(sat::add(buffer.time, offset), piece, start, duration);
    };
    const auto credit = [&](sat::Int128 bucket, std::size_t from, std::size_t count) {
        // Sound outside the timeline is dropped rather than pushed into the first or last bucket.
        if (bucket < 0 || bucket >= levelCount)
            return;
        auto& slot = levels[static_cast<std::size_t>(bucket)];
        slot = std::max(slot, bufferLevel(buffer.samples.data() + from, count));
    };
    // Without a sample rate the samples have no times of their own, so all of them go to the
    // bucket of the buffer's start.
    if (!timed) {
        credit(bucketOf(buffer.time, piece, start, duration), 0, buffer.samples.size());
        return;
    }
    const auto channels = static_cast<std::size_t>(buffer.channels);
    int first = 0;
    while (first < frames) {
        const sat::Int128 bucket = frameBucket(first);
        // Buckets grow with time: find the first frame past this bucket.
        int low = first + 1;
        // The binary search keeps low just past frames known to share the bucket. It starts at
        // first + 1, so every pass credits at least one frame and the outer loop ends; when no
        // later frame leaves the bucket, low ends at frames.
        int high = frames;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (frameBucket(middle) == bucket)
                low = middle + 1;
            else
                high = middle;
        }
        // Positions are in samples, not frames: with two channels, frames 100 to 299 are samples
        // 200 to 599.
        credit(bucket, static_cast<std::size_t>(first) * channels,
               static_cast<std::size_t>(low - first) * channels);
        first = low;
    }
}

} // namespace

std::vector<Micros> frameTimes(Micros duration) {
    if (duration <= 0)
        return {};
    // A 7 s reel gives n = 3 and the times 0, 2,333,333 and 4,666,666. From 64 s on, n stays at 32
    // and the gaps widen. The end of the reel is never among the times.
    const Micros n = duration < frameSpacing ? 1 : std::min<Micros>(maximumFrames, duration / frameSpacing);
    std::vector<Micros> times;
    times.reserve(static_cast<std::size_t>(n));
    for (Micros i = 0; i < n; ++i)
        times.push_back(static_cast<Micros>(static_cast<sat::Int128>(i) * duration / n));
    return times;
}

QList<FilmFrame> readFrames(const VantrelKit::Reel& reel, const Stale& stale) {
    QList<FilmFrame> frames;
    // One generator per source file for the whole run.
    std::map<std::string, std::unique_ptr<media::ImageGenerator>> generators;
    for (const Micros t : frameTimes(reel.duration())) {
        if (stale && stale())
            break;
        const auto location = reel.location(t);
        if (!location)
            continue;
        const VantrelKit::Media* media = mediaOf(reel, location->media);
        if (!media)
            continue;
        // The lookup inserts an empty entry, so a source that failed to load is tried again at its
        // next thumbnail.
        auto& generator = generators[media->path];
        if (!generator) {
            auto asset = loadAsset(media->path);
            if (!asset)
                continue;
            generator = std::make_unique<media::ImageGenerator>(asset.value());
            generator->appliesPreferredTrackTransform = true;
            generator->maximumSize = frameSize;
            generator->requestedTimeToleranceBefore = frameTolerance;
            generator->requestedTimeToleranceAfter = frameTolerance;
        }
        auto image = generator->copyImage(location->sourceTime);
        if (!image)
            continue;
        frames.append(FilmFrame{VantrelKit::Uuid::random(), std::move(image.value())});
    }
    return frames;
}

float bufferLevel(const std::int16_t* samples, std::size_t count) {
    const std::size_t bytes = count * 2;
    // The stride counts samples: 1,024 samples are 2,048 bytes, which gives a stride of 32 and 32
    // samples looked at. Below 64 samples each one is read.
    const std::size_t stride = bytes >= 128 ? bytes / 64 : 1;
    float level = 0;
    for (std::size_t i = 0; i < count; i += stride)
        level = std::max(level, std::abs(static_cast<float>(samples[i]) * (1.0f / 32768.0f)));
    return level;
}

std::vector<float> readLevels(const VantrelKit::Reel& reel, const Stale& stale) {
    std::vector<float> levels(levelCount, 0.0f);
    // At least 1, because bucketOf divides by it.
    const Micros duration = reel.duration() < 2 ? 1 : reel.duration();
    Micros offset = 0;
    for (const auto& piece : reel.pieces) {
        const Micros start = offset;
        // Moves on before any skip below, so a piece without readable sound still takes up its
        // time and later pieces stay in place.
        offset = sat::add(offset, piece.timelineDuration);
        if (piece.sourceDuration <= 0)
            continue;
        const VantrelKit::Media* media = mediaOf(reel, piece.media);
        if (!media)
            continue;
        auto asset = loadAsset(media->path);
        if (!asset)
            continue;
        const auto track = asset.value()->firstTrack(media::MediaType::audio);
        if (!track)
            continue;
        auto reader = media::AudioReader::make(*track, {piece.sourceStart, piece.sourceDuration});
        if (!reader)
            continue;
        while (auto buffer = reader.value()->copyNextSampleBuffer()) {
            if (stale && stale())
                return levels;
            creditBuffer(levels, *buffer, piece, start, duration);
        }
    }
    return levels;
}

} // namespace vantrel::StripReader
