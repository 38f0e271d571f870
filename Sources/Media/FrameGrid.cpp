#include <Media/Demux.h>
#include <Media/FrameGrid.h>

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>

namespace media {

namespace {

constexpr Rational steadyFallback{1, 30};

Rational stepOf(Rational rate) {
    return rate.num > 0 && rate.den > 0 ? Rational{rate.den, rate.num} : steadyFallback;
}

// Where one source stream's frames start, in asset time: first + k·step up to the track's end, or listed.
struct SourceFrames {
    Micros first = 0;
    Micros end = 0;
    Rational step = steadyFallback;
    std::vector<Micros> listed;

    // Calls `f` with each frame start p, from < p < to, in order.
    template <class F> void each(Micros from, Micros to, F f) const {
        if (!listed.empty()) {
            for (auto it = std::upper_bound(listed.begin(), listed.end(), from);
                 it != listed.end() && *it < to; ++it)
                f(*it);
            return;
        }
        const Micros stop = std::min(to, end);
        std::int64_t k =
            from <= first ? 0 : std::max<std::int64_t>(0, av_rescale_q(from - first, microsBase, step) - 1);
        for (Micros p; (p = first + toMicros(k, step)) < stop; ++k)
            if (p > from)
                f(p);
    }
};

using SourceFramesPtr = std::shared_ptr<const SourceFrames>;

// Frame starts that keep to a steady rate, each within a quarter of the tolerance of its place.
bool steady(const std::vector<Micros>& times, Rational step) {
    for (std::size_t k = 0; k < times.size(); ++k)
        if (std::abs(times[k] - (times.front() + toMicros(std::int64_t(k), step))) > frameTolerance / 4)
            return false;
    return true;
}

// Every build, the player's item and each export ask of the same files; a varying movie's answer costs a
// pass over its picture data, a steady one an opening of the file. The last few answers are kept, by the
// file's size and time.
struct Remembered {
    std::string path;
    int stream = -1;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    SourceFramesPtr frames;
};
std::mutex rememberedLock;
std::vector<Remembered> remembered;
constexpr std::size_t rememberedMost = 8;

Result<SourceFramesPtr> readFrames(const Segment& segment) {
    std::optional<AssetTrack> track;
    for (const auto& t : segment.asset->tracks(MediaType::video))
        if (t.streamIndex == segment.streamIndex)
            track = t;
    if (!track)
        return MediaError::reading(segment.asset->path(), "its picture track is missing");
    auto frames = std::make_shared<SourceFrames>();
    frames->first = track->timeRange.start;
    frames->end = track->timeRange.end();
    frames->step = stepOf(track->frameRate);
    const std::string& path = segment.asset->path();
    // Streams have no index to ask; other containers than QuickTime keep the rate they state.
    if (isNetworkURL(path))
        return SourceFramesPtr(frames);

    std::error_code failed;
    const auto size = std::filesystem::file_size(path, failed);
    const auto modified = std::filesystem::last_write_time(path, failed);
    if (!failed) {
        std::lock_guard lock(rememberedLock);
        for (const auto& r : remembered)
            if (r.path == path && r.stream == segment.streamIndex && r.size == size && r.modified == modified)
                return r.frames;
    }

    const auto keep = [&](SourceFramesPtr answer) {
        if (!failed) {
            std::lock_guard lock(rememberedLock);
            if (remembered.size() >= rememberedMost)
                remembered.erase(remembered.begin());
            remembered.push_back({path, segment.streamIndex, size, modified, answer});
        }
        return answer;
    };

    auto input = openInput(path, OpenOptions::ofStream(segment.streamIndex));
    if (!input)
        return input.error();
    AVFormatContext* context = input->get();
    if (segment.streamIndex < 0 || segment.streamIndex >= int(context->nb_streams))
        return MediaError::reading(path, "its picture track is missing");
    AVStream* stream = context->streams[segment.streamIndex];
    if (!isQuickTime(context))
        return keep(frames);
    const Micros offset = segment.asset->startOffset();
    std::vector<Micros> decoding;
    for (int i = 0, n = avformat_index_get_entries_count(stream); i < n; ++i)
        if (const auto* e = avformat_index_get_entry(stream, i); e && !(e->flags & AVINDEX_DISCARD_FRAME))
            decoding.push_back(toMicros(e->timestamp, stream->time_base) - offset);
    std::sort(decoding.begin(), decoding.end());
    if (steady(decoding, frames->step))
        return keep(frames);

    // The rate varies: where each frame is shown, from its packet (reordered pictures make decoding times
    // no guide).
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = int(i) == segment.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    auto packet = makePacket();
    if (!packet)
        return MediaError::reading(path, AVERROR(ENOMEM));
    while (av_read_frame(context, packet.get()) >= 0) {
        if (packet->stream_index == segment.streamIndex && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (at != AV_NOPTS_VALUE)
                frames->listed.push_back(toMicros(at, stream->time_base) - offset);
        }
        av_packet_unref(packet.get());
    }
    std::sort(frames->listed.begin(), frames->listed.end());
    frames->listed.erase(std::unique(frames->listed.begin(), frames->listed.end()), frames->listed.end());
    if (frames->listed.empty())
        return MediaError::reading(path, "its picture could not be read");
    return keep(frames);
}

} // namespace

FrameGrid::FrameGrid(Micros duration, Rational frameDuration) : duration_(std::max<Micros>(0, duration)) {
    const Rational step = frameDuration.num > 0 && frameDuration.den > 0 ? frameDuration : steadyFallback;
    for (std::int64_t k = 0;; ++k) {
        const Micros t = toMicros(k, step);
        if (t >= duration_)
            break;
        times_.push_back(t);
    }
}

Result<FrameGridPtr> FrameGrid::of(const Composition& composition, const VideoComposition& video) {
    std::shared_ptr<FrameGrid> grid(new FrameGrid);
    const Micros end = composition.duration();
    grid->duration_ = end;
    const Rational step =
        video.frameDuration.num > 0 && video.frameDuration.den > 0 ? video.frameDuration : steadyFallback;
    std::vector<Micros> times;
    const auto atRate = [&](Micros from, Micros to) {
        for (std::int64_t k = 0;; ++k) {
            const Micros t = from + toMicros(k, step);
            if (t >= to)
                break;
            times.push_back(t);
        }
    };
    // One source's frames in [from, to) of its segment: the frame shown at `from`, then every later frame
    // the segment shows, where the renderer first shows it.
    const auto ofSource = [&](const Segment& s, Micros from, Micros to) -> Status {
        auto frames = readFrames(s);
        if (!frames)
            return frames.error();
        times.push_back(from);
        const TimeRange shown = shownSpan(s.source);
        (*frames)->each(shown.start, shown.end(), [&](Micros p) {
            const Micros t = s.target.start + av_rescale_rnd(p - s.source.start, s.target.duration,
                                                             s.source.duration, AV_ROUND_UP);
            if (t > from && t < to)
                times.push_back(t);
        });
        return success();
    };

    std::vector<const VideoCompositionInstruction*> ordered;
    for (const auto& i : video.instructions)
        ordered.push_back(&i);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](auto* a, auto* b) { return a->timeRange.start < b->timeRange.start; });
    Micros at = 0;
    for (const auto* instruction : ordered) {
        const Micros from = std::max(at, instruction->timeRange.start);
        const Micros to = std::min(end, instruction->timeRange.end());
        if (from >= to)
            continue;
        atRate(at, from);
        const CompositionTrack* track =
            instruction->layer ? composition.track(instruction->layer->trackID) : nullptr;
        Micros cursor = from;
        if (track && track->mediaType() == MediaType::video) {
            // The segments lie in time order: only those that reach into [from, to) are looked at, so an edit
            // of many thousand pieces is not read once per piece.
            const auto& segments = track->segments();
            const auto first =
                std::partition_point(segments.begin(), segments.end(),
                                     [from](const Segment& s) { return s.target.end() <= from; });
            for (auto it = first; it != segments.end() && it->target.start < to; ++it) {
                const Segment& s = *it;
                const Micros a = std::max(cursor, s.target.start), b = std::min(to, s.target.end());
                if (a >= b)
                    continue;
                atRate(cursor, a);
                if (s.empty()) {
                    atRate(a, b);
                } else if (auto placed = ofSource(s, a, b); !placed) {
                    return placed.error();
                }
                cursor = b;
            }
        }
        atRate(cursor, to);
        at = to;
    }
    atRate(at, end);

    // Frames closer than the renderer's tolerance cannot be told apart: the first of them is kept.
    for (const Micros t : times)
        if (grid->times_.empty() || t >= grid->times_.back() + frameTolerance)
            grid->times_.push_back(t);
    return FrameGridPtr(std::move(grid));
}

std::size_t FrameGrid::frameAt(Micros t) const noexcept {
    const auto after = std::upper_bound(times_.begin(), times_.end(), t + frameTolerance);
    return after == times_.begin() ? 0 : std::size_t(after - times_.begin() - 1);
}

bool FrameGrid::regular(const std::vector<Micros>& times, Micros origin, Micros end, Rational step) {
    if (times.empty() || step.num <= 0 || step.den <= 0)
        return false;
    const Micros length = end - origin;
    auto count = std::max<std::int64_t>(
        1, av_rescale_rnd(length, step.den, std::int64_t(step.num) * 1'000'000, AV_ROUND_UP));
    while (count > 1 && toMicros(count - 1, step) >= shownSpan({0, length}).end())
        --count;
    const auto n = std::int64_t(times.size());
    if (n != count && n != count + 1)
        return false;
    for (std::int64_t k = 0; k < std::min(n, count); ++k) {
        const Micros look = origin + toMicros(k, step) + frameTolerance;
        if (std::upper_bound(times.begin(), times.end(), look) - times.begin() - 1 != k)
            return false;
    }
    return true;
}

} // namespace media
