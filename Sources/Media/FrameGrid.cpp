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

// How far a steady rate's frames may sit from their places on a clock of `tick` µs. Matroska's, WebM's and
// FLV's millisecond puts them up to a millisecond off, also once remuxed onto a finer clock (an MP4 made from
// a Matroska keeps its 33 and 34 ms steps on a 1/16000 s clock): the renderer's tolerance takes that in. A
// coarser clock of the stream's own (a QuickTime movie's 1/600 s) is a tick.
Micros clockSlack(Micros tick) {
    return std::max(frameTolerance, tick);
}

// A stream's frames at the rate it states, over its track.
SourceFrames statedFrames(const AssetTrack& track) {
    SourceFrames frames;
    // A clock coarser than the renderer's tolerance rounds each frame's time, up to half a tick later than
    // the rate puts it: until the frames are read, their places stand that much later, never before them.
    frames.first = track.timeRange.start + (track.tick >= frameTolerance ? track.tick / 2 : 0);
    frames.end = track.timeRange.end();
    frames.step = stepOf(track.frameRate);
    return frames;
}

// A stream's frames from where each is shown: at the rate it states when they keep to it, else listed.
SourceFramesPtr fromTimes(SourceFrames frames, std::vector<Micros> times, Micros tick) {
    if (steady(times, frames.step, clockSlack(tick))) {
        // A rounded clock puts some frames a little after their places at the rate: each place is moved to
        // no earlier than its frame, or a step that lands at its start would still show the frame before.
        Micros late = 0;
        for (std::size_t k = 0; k < times.size(); ++k)
            late = std::max(late, times[k] - (times.front() + toMicros(std::int64_t(k), frames.step)));
        frames.first = times.front() + late;
        // No frame after the last packet: a track stated to last as long as its sound (a live recording)
        // holds its last picture there.
        frames.end =
            std::min(frames.end, frames.first + toMicros(std::int64_t(times.size()) - 1, frames.step) + 1);
    } else {
        frames.listed = std::move(times);
    }
    return std::make_shared<const SourceFrames>(std::move(frames));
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

// A pass over one file's packets on a reader of the pool, wanted while a grid that waits for it lives: a
// closed, parked or rebuilt document lets its grids go, and a read of hours of movie stops with them.
struct Read {
    SourceKey key;
    std::shared_future<void> done;
    std::size_t wanted = 0; // under the reading's lock
    std::atomic<bool> dropped{false};
};
using ReadPtr = std::shared_ptr<Read>;

// A read's end, and the want of the grid that waits for it.
struct Waiting {
    std::shared_future<void> done;
    std::shared_ptr<const void> want;
};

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
    std::vector<ReadPtr> running;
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
    // Under `lock`: the read of `key` under way that is still wanted.
    ReadPtr runningOf(const SourceKey& key) const {
        for (const auto& read : running)
            if (read->key == key && !read->dropped)
                return read;
        return nullptr;
    }
    // Under `lock`: one more grid waits for `read`; it stops once none does.
    Waiting want(const ReadPtr& read) {
        ++read->wanted;
        return {read->done, std::shared_ptr<const void>(nullptr, [this, read](const void*) {
                    std::lock_guard guard(lock);
                    if (--read->wanted == 0)
                        read->dropped = true;
                })};
    }
};

Reading& reading() {
    static Reading r;
    return r;
}

// Where each frame of the stream is shown, from its packets. Nothing when a packet does not say where it
// is shown (a program stream times only some of its pictures).
Result<std::optional<std::vector<Micros>>> packetTimes(AVFormatContext* context, int index, Micros offset,
                                                       const std::string& path) {
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    auto packet = makePacket();
    if (!packet)
        return MediaError::reading(path, AVERROR(ENOMEM));
    PacketTimes shown(context->streams[index], offset);
    int status = 0;
    while ((status = av_read_frame(context, packet.get())) >= 0) {
        if (packet->stream_index == index)
            shown.add(*packet);
        av_packet_unref(packet.get());
    }
    if (status == AVERROR_EXIT)
        return MediaError::reading(path, status);
    auto times = shown.take();
    if (times && times->empty())
        return MediaError::reading(path, "its picture could not be read");
    return times;
}

// Reads where the frames of one source stream lie, and remembers the answer. `stopped` ends the read.
Result<SourceFramesPtr> readFrames(const AssetPtr& asset, const AssetTrack& track,
                                   const std::optional<SourceKey>& key,
                                   const std::function<bool()>& stopped) {
    SourceFrames frames = statedFrames(track);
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
    options.stopped = [&stopped] { return reading().stopping.load() || (stopped && stopped()); };
    auto input = openInput(path, options);
    if (!input)
        return input.error();
    AVFormatContext* context = input->get();
    if (track.streamIndex < 0 || track.streamIndex >= int(context->nb_streams))
        return MediaError::reading(path, "its picture track is missing");
    AVStream* stream = context->streams[track.streamIndex];
    const Micros offset = asset->startOffset();
    const Micros tick = toMicros(1, stream->time_base);
    if (isQuickTime(context)) {
        std::vector<Micros> decoding;
        for (int i = 0, n = avformat_index_get_entries_count(stream); i < n; ++i)
            if (const auto* e = avformat_index_get_entry(stream, i); e && !(e->flags & AVINDEX_DISCARD_FRAME))
                decoding.push_back(toMicros(e->timestamp, stream->time_base) - offset);
        std::sort(decoding.begin(), decoding.end());
        if (steady(decoding, frames.step, clockSlack(tick)))
            return keep(std::make_shared<const SourceFrames>(std::move(frames)));
    }
    auto read = packetTimes(context, track.streamIndex, offset, path);
    if (!read)
        return read.error();
    // Packets that do not say where their pictures are shown leave the rate the stream states.
    if (!*read)
        return keep(std::make_shared<const SourceFrames>(std::move(frames)));
    return keep(fromTimes(std::move(frames), std::move(**read), tick));
}

// The frames of a source stream as far as they are known without waiting: remembered, read by the opening
// (a live recording's), read at once (a QuickTime movie's index), or taken at the stated rate while a worker
// reads them (`later` says when it has, and keeps the read wanted). With `wait`, read in any case, until
// `stopped`.
Result<SourceFramesPtr> framesOf(const Segment& segment, bool wait, const std::function<bool()>& stopped,
                                 std::optional<Waiting>& later) {
    std::optional<AssetTrack> track;
    for (const auto& t : segment.asset->tracks(MediaType::video))
        if (t.streamIndex == segment.streamIndex)
            track = t;
    if (!track)
        return MediaError::reading(segment.asset->path(), "its picture track is missing");
    const std::string& path = segment.asset->path();
    const auto stated = [&] { return std::make_shared<const SourceFrames>(statedFrames(*track)); };
    // Streams have no packets to read ahead.
    if (isNetworkURL(path))
        return stated();
    const auto key = keyOf(path, segment.streamIndex);
    auto& r = reading();
    if (key)
        if (auto known = r.recall(*key))
            return known;
    if (track->frameTimes && !track->frameTimes->times.empty()) {
        auto frames = fromTimes(statedFrames(*track), track->frameTimes->times, track->frameTimes->tick);
        if (key)
            r.keep(*key, frames);
        return frames;
    }
    if (key) {
        std::optional<Waiting> running;
        {
            std::lock_guard guard(r.lock);
            if (auto read = r.runningOf(*key))
                running = r.want(read);
        }
        if (running) {
            if (!wait) {
                later = std::move(running);
                return stated();
            }
            while (running->done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                if (stopped && stopped())
                    return MediaError::reading(path, AVERROR_EXIT);
            if (auto known = r.recall(*key))
                return known;
        }
    }
    // A QuickTime movie's index is read at once; other files' packets take a pass over the file.
    if (wait || segment.asset->framesIndexed() || !key)
        return readFrames(segment.asset, *track, key, stopped);

    std::lock_guard guard(r.lock);
    if (auto read = r.runningOf(*key)) {
        later = r.want(read);
        return stated();
    }
    auto read = std::make_shared<Read>();
    read->key = *key;
    auto promise = std::make_shared<std::promise<void>>();
    read->done = promise->get_future().share();
    r.running.push_back(read);
    later = r.want(read);
    r.workers.start([asset = segment.asset, track = *track, read, promise] {
        (void)readFrames(asset, track, read->key, [&read] { return read->dropped.load(); });
        {
            auto& r = reading();
            std::lock_guard guard(r.lock);
            std::erase(r.running, read);
        }
        promise->set_value();
    });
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

Result<FrameGridPtr> FrameGrid::of(CompositionPtr composition, VideoCompositionPtr video,
                                   const std::function<bool()>& stopped) {
    return compose(std::move(composition), std::move(video), false, stopped);
}

bool FrameGrid::ready() const {
    return std::all_of(pending_.begin(), pending_.end(), [](const auto& done) {
        return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
}

Result<FrameGridPtr> FrameGrid::settle(const std::function<bool()>& stopped) const {
    if (settled())
        return shared_from_this();
    return compose(composition_, video_, true, stopped);
}

std::optional<Result<FrameGridPtr>> FrameGrid::settleWhileHeld(const std::weak_ptr<const FrameGrid>& held) {
    CompositionPtr composition;
    VideoCompositionPtr video;
    std::vector<std::shared_future<void>> pending;
    {
        const auto grid = held.lock();
        if (!grid)
            return std::nullopt;
        if (grid->settled())
            return Result<FrameGridPtr>(grid);
        composition = grid->composition_;
        video = grid->video_;
        pending = grid->pending_;
    }
    // A read whose grids were all let go stops, and the wait with it.
    for (const auto& done : pending)
        done.wait();
    const auto gone = [&held] { return held.expired(); };
    if (gone())
        return std::nullopt;
    auto settled = compose(std::move(composition), std::move(video), true, gone);
    if (gone())
        return std::nullopt;
    return settled;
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

Result<FrameGridPtr> FrameGrid::compose(CompositionPtr composition, VideoCompositionPtr videoPtr, bool wait,
                                        const std::function<bool()>& stopped) {
    std::shared_ptr<FrameGrid> grid(new FrameGrid);
    grid->of_ = composition;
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
        std::optional<Waiting> later;
        auto frames = framesOf(s, wait, stopped, later);
        if (!frames)
            return frames.error();
        if (later) {
            grid->pending_.push_back(later->done);
            grid->wants_.push_back(std::move(later->want));
        }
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
