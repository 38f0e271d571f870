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

constexpr Micros frameTolerance = 400'000;
const QSize frameSize{240, 136};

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

} // namespace

std::vector<Micros> frameTimes(Micros duration) {
    if (duration <= 0)
        return {};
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
    const std::size_t stride = bytes >= 128 ? bytes / 64 : 1;
    float level = 0;
    for (std::size_t i = 0; i < count; i += stride)
        level = std::max(level, std::abs(static_cast<float>(samples[i]) * (1.0f / 32768.0f)));
    return level;
}

std::vector<float> readLevels(const VantrelKit::Reel& reel, const Stale& stale) {
    std::vector<float> levels(levelCount, 0.0f);
    const Micros duration = reel.duration() < 2 ? 1 : reel.duration();
    Micros offset = 0;
    for (const auto& piece : reel.pieces) {
        const Micros start = offset;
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
            const float level = bufferLevel(buffer->samples.data(), buffer->samples.size());
            const Micros r = std::max<Micros>(0, sat::sub(buffer->time, piece.sourceStart));
            const Micros t =
                sat::add(start, VantrelKit::proportional(piece.timelineDuration, r, piece.sourceDuration));
            const auto bucket = static_cast<sat::Int128>(t) * levelCount / duration;
            if (bucket < 0 || bucket >= levelCount)
                continue;
            auto& slot = levels[static_cast<std::size_t>(bucket)];
            slot = std::max(slot, level);
        }
    }
    return levels;
}

} // namespace vantrel::StripReader
