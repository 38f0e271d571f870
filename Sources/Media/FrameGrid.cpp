#include <Media/Demux.h>
#include <Media/FrameGrid.h>

extern "C" {
#include <libavutil/mathematics.h>
}

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <list>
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

    Micros firstFrame() const { return listed.empty() ? first : listed.front(); }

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

// Frame starts that keep to a steady rate, each within `slack` of its place.
bool steady(const std::vector<Micros>& times, Rational step, Micros slack) {
    for (std::size_t k = 0; k < times.size(); ++k)
        if (std::abs(times[k] - (times.front() + toMicros(std::int64_t(k), step))) > slack)
            return false;
    return true;
}

// One stream of one file as it is on the disk now: a file written again is another.
struct SourceKey {
    std::string path;
    int stream = -1;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    friend bool operator==(const SourceKey&, const SourceKey&) = default;
};

std::optional<SourceKey> keyOf(const std::string& path, int stream) {
    std::error_code failed;
    SourceKey key{path, stream, std::filesystem::file_size(path, failed), {}};
    if (failed)
        return std::nullopt;
    key.modified = std::filesystem::last_write_time(path, failed);
    if (failed)
        return std::nullopt;
    return key;
}

// Every build, the player's item and each export ask of the same files; an answer costs an opening of the
// file, or a pass over its picture's packets. Answers are kept, the least recently used going first once
// the frame times kept pass the bound, and files not read twice at once.
struct Reading {
    struct Remembered {
        SourceKey key;
        SourceFramesPtr frames;
        std::size_t cost = 1;
    };
    std::mutex lock;
    std::list<Remembered> remembered; // the most recently used first
    std::size_t held = 0;
    std::size_t bound = FrameGrid::memoryBound;
    std::size_t reads = 0;
    std::vector<std::pair<SourceKey, std::shared_future<void>>> running;
    std::atomic<bool> stopping{false};
    QThreadPool workers; // last: its readers end before the rest goes

    Reading() { workers.setMaxThreadCount(2); }
    ~Reading() {
        stopping = true;
        workers.waitForDone();
    }

    void trim() {
        while (held > bound && !remembered.empty()) {
            held -= remembered.back().cost;
            remembered.pop_back();
        }
    }
    SourceFramesPtr recall(const SourceKey& key) {
        std::lock_guard guard(lock);
        for (auto it = remembered.begin(); it != remembered.end(); ++it)
            if (it->key == key) {
                remembered.splice(remembered.begin(), remembered, it);
                return it->frames;
            }
        return nullptr;
    }
    void keep(const SourceKey& key, SourceFramesPtr frames) {
        std::lock_guard guard(lock);
        for (auto it = remembered.begin(); it != remembered.end(); ++it)
            if (it->key == key) {
                held -= it->cost;
                remembered.erase(it);
                break;
            }
        const std::size_t cost = std::max<std::size_t>(1, frames->listed.size());
        remembered.push_front({key, std::move(frames), cost});
        held += cost;
        trim();
    }
    std::optional<std::shared_future<void>> readingOf(const SourceKey& key) {
        std::lock_guard guard(lock);
        for (const auto& [k, done] : running)
            if (k == key)
                return done;
        return std::nullopt;
    }
};

Reading& reading() {
    static Reading r;
    return r;
}

// Where each frame of the stream is shown, from its packets (reordered pictures make decoding times no
// guide); an empty packet holds the frame before it and is none of its own. Nothing when a packet does not
// say where it is shown (a program stream times only some of its pictures).
Result<std::optional<std::vector<Micros>>> packetTimes(AVFormatContext* context, int index, Micros offset,
                                                       const std::string& path) {
    AVStream* stream = context->streams[index];
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    auto packet = makePacket();
    if (!packet)
        return MediaError::reading(path, AVERROR(ENOMEM));
    std::vector<Micros> times;
    bool timed = true;
    // Without reordering, a picture is shown when it is decoded.
    const bool inOrder = stream->codecpar->video_delay == 0;
    int status = 0;
    while ((status = av_read_frame(context, packet.get())) >= 0) {
        if (packet->stream_index == index && packet->size > 0 && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts
                                    : inOrder                     ? packet->dts
                                                                  : AV_NOPTS_VALUE;
            if (at != AV_NOPTS_VALUE)
                times.push_back(toMicros(at, stream->time_base) - offset);
            else
                timed = false;
        }
        av_packet_unref(packet.get());
    }
    if (status == AVERROR_EXIT)
        return MediaError::reading(path, status);
    if (!timed)
        return std::optional<std::vector<Micros>>();
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (times.empty())
        return MediaError::reading(path, "its picture could not be read");
    return std::optional(std::move(times));
}

// Reads where the frames of one source stream lie, and remembers the answer.
Result<SourceFramesPtr> readFrames(const AssetPtr& asset, const AssetTrack& track,
                                   const std::optional<SourceKey>& key) {
    auto frames = std::make_shared<SourceFrames>();
    frames->first = track.timeRange.start;
    frames->end = track.timeRange.end();
    frames->step = stepOf(track.frameRate);
    const std::string& path = asset->path();
    const auto keep = [&](SourceFramesPtr answer) {
        if (key)
            reading().keep(*key, answer);
        return answer;
    };
    {
        std::lock_guard guard(reading().lock);
        ++reading().reads;
    }
    OpenOptions options = OpenOptions::ofStream(track.streamIndex);
    options.stopped = [] { return reading().stopping.load(); };
    auto input = openInput(path, options);
    if (!input)
        return input.error();
    AVFormatContext* context = input->get();
    if (track.streamIndex < 0 || track.streamIndex >= int(context->nb_streams))
        return MediaError::reading(path, "its picture track is missing");
    AVStream* stream = context->streams[track.streamIndex];
    const Micros offset = asset->startOffset();
    if (isQuickTime(context)) {
        std::vector<Micros> decoding;
        for (int i = 0, n = avformat_index_get_entries_count(stream); i < n; ++i)
            if (const auto* e = avformat_index_get_entry(stream, i); e && !(e->flags & AVINDEX_DISCARD_FRAME))
                decoding.push_back(toMicros(e->timestamp, stream->time_base) - offset);
        std::sort(decoding.begin(), decoding.end());
        if (steady(decoding, frames->step, frameTolerance / 4))
            return keep(frames);
    }
    auto read = packetTimes(context, track.streamIndex, offset, path);
    if (!read)
        return read.error();
    // Packets that do not say where their pictures are shown leave the rate the stream states.
    if (!*read)
        return keep(frames);
    auto& times = *read;
    // A steady rate on a coarse clock (Matroska's milliseconds) is still the rate it states.
    const Micros tick = toMicros(1, stream->time_base);
    if (steady(*times, frames->step, std::max<Micros>(frameTolerance / 4, tick))) {
        frames->first = times->front();
        // No frame after the last packet: a track stated to last as long as its sound (a live recording)
        // holds its last picture there.
        frames->end = std::min(frames->end,
                               frames->first + toMicros(std::int64_t(times->size()) - 1, frames->step) + 1);
        return keep(frames);
    }
    frames->listed = std::move(*times);
    return keep(frames);
}

// The frames of a source stream as far as they are known without waiting: remembered, read at once (a
// QuickTime movie's index), or taken at the stated rate while a worker reads them (`later` says when it
// has). With `wait`, read in any case.
Result<SourceFramesPtr> framesOf(const Segment& segment, bool wait,
                                 std::optional<std::shared_future<void>>& later) {
    std::optional<AssetTrack> track;
    for (const auto& t : segment.asset->tracks(MediaType::video))
        if (t.streamIndex == segment.streamIndex)
            track = t;
    if (!track)
        return MediaError::reading(segment.asset->path(), "its picture track is missing");
    const std::string& path = segment.asset->path();
    const auto stated = [&] {
        auto frames = std::make_shared<SourceFrames>();
        frames->first = track->timeRange.start;
        frames->end = track->timeRange.end();
        frames->step = stepOf(track->frameRate);
        return SourceFramesPtr(frames);
    };
    // Streams have no packets to read ahead.
    if (isNetworkURL(path))
        return stated();
    const auto key = keyOf(path, segment.streamIndex);
    if (key)
        if (auto known = reading().recall(*key))
            return known;
    if (key)
        if (auto running = reading().readingOf(*key)) {
            if (!wait) {
                later = *running;
                return stated();
            }
            running->wait();
            if (auto known = reading().recall(*key))
                return known;
        }
    // A QuickTime movie's index is read at once; other files' packets take a pass over the file.
    if (wait || segment.asset->framesIndexed() || !key)
        return readFrames(segment.asset, *track, key);

    auto& r = reading();
    std::lock_guard guard(r.lock);
    for (const auto& [k, done] : r.running)
        if (k == *key) {
            later = done;
            return stated();
        }
    auto promise = std::make_shared<std::promise<void>>();
    std::shared_future<void> done = promise->get_future().share();
    r.running.emplace_back(*key, done);
    r.workers.start([asset = segment.asset, track = *track, key = *key, promise] {
        (void)readFrames(asset, track, key);
        {
            auto& r = reading();
            std::lock_guard guard(r.lock);
            std::erase_if(r.running, [&](const auto& entry) { return entry.first == key; });
        }
        promise->set_value();
    });
    later = done;
    return stated();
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

Result<FrameGridPtr> FrameGrid::of(CompositionPtr composition, VideoCompositionPtr video) {
    return compose(std::move(composition), std::move(video), false);
}

bool FrameGrid::ready() const {
    return std::all_of(pending_.begin(), pending_.end(), [](const auto& done) {
        return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
}

Result<FrameGridPtr> FrameGrid::settle() const {
    if (settled())
        return shared_from_this();
    return compose(composition_, video_, true);
}

FrameGrid::Memory FrameGrid::memory() {
    auto& r = reading();
    std::lock_guard guard(r.lock);
    return {r.reads, r.remembered.size(), r.held};
}

void FrameGrid::boundMemory(std::size_t frames) {
    auto& r = reading();
    std::lock_guard guard(r.lock);
    r.bound = frames;
    r.trim();
}

Result<FrameGridPtr> FrameGrid::compose(CompositionPtr composition, VideoCompositionPtr videoPtr, bool wait) {
    std::shared_ptr<FrameGrid> grid(new FrameGrid);
    const VideoComposition& video = *videoPtr;
    const Micros end = composition->duration();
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
        std::optional<std::shared_future<void>> later;
        auto frames = framesOf(s, wait, later);
        if (!frames)
            return frames.error();
        if (later)
            grid->pending_.push_back(*later);
        times.push_back(from);
        const TimeRange shown = shownSpan(s.source);
        // Before its first picture a source shows that picture: the gap (a picture that starts after its
        // sound, by AAC's priming longer than a frame at 48 fps and more) is part of that frame, however
        // long, not a frame of its own.
        const Micros first = (*frames)->firstFrame();
        const Micros sourceFrom = s.sourceTime(from) + (shown.start - s.source.start);
        const bool held = sourceFrom < first;
        (*frames)->each(shown.start, shown.end(), [&](Micros p) {
            if (held && p == first)
                return;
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
            instruction->layer ? composition->track(instruction->layer->trackID) : nullptr;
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
    if (!grid->pending_.empty()) {
        grid->composition_ = std::move(composition);
        grid->video_ = std::move(videoPtr);
    }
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
    if (n != count)
        return false;
    for (std::int64_t k = 0; k < n; ++k) {
        const Micros look = origin + toMicros(k, step) + frameTolerance;
        if (std::upper_bound(times.begin(), times.end(), look) - times.begin() - 1 != k)
            return false;
    }
    return true;
}

} // namespace media
