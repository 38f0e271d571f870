#include <Media/CopyPlanner.h>
#include <Media/Demux.h>
#include <Media/EncodeMux.h>
#include <Media/QuickTimeBoxes.h>

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

namespace media {

namespace {

constexpr auto roundDown = static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX);
constexpr auto roundUp = static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX);
constexpr auto nearest = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);

// A movie that reads fine but whose picture cannot be copied exactly says so, not that it could not be read.
MediaError cannotCopy(const std::string& path, const std::string& why) {
    auto name = std::filesystem::path(path).filename().string();
    return {(name.empty() ? path : name) + " cannot be copied frame for frame: " + why + ".", 0};
}

// Matroska stores no decode times: its reader guesses them from the pictures before, and leaves the first
// pictures after an open or a seek without one.
bool storesDecodeTimes(const AVFormatContext* input) {
    return std::string_view(input->iformat->name).find("matroska") == std::string_view::npos;
}

// A QuickTime movie describes its tracks in its header; probing other files may open decoders.
Result<InputPtr> openSource(const std::string& path, std::function<bool()> stopped = {}) {
    auto options = OpenOptions::stoppedBy(std::move(stopped));
    options.headerIsEnough = true;
    return openInput(path, options);
}

std::vector<int> copiedStreams(const AVFormatContext* input) {
    std::vector<int> streams;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const auto* st = input->streams[i];
        const auto type = st->codecpar->codec_type;
        if ((type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) ||
            type == AVMEDIA_TYPE_AUDIO)
            streams.push_back(int(i));
    }
    return streams;
}

int primaryOf(const AVFormatContext* input, const std::vector<int>& streams) {
    for (int s : streams)
        if (input->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return s;
    return streams.empty() ? -1 : streams.front();
}

AVStream* addCopiedStream(AVFormatContext* output, const AVStream* in) {
    auto* st = avformat_new_stream(output, nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, in->codecpar) < 0)
        return nullptr;
    keepCopiedTag(output->oformat, st->codecpar);
    st->time_base = in->time_base;
    st->avg_frame_rate = in->avg_frame_rate;
    if (const auto* language = av_dict_get(in->metadata, "language", nullptr, 0))
        av_dict_set(&st->metadata, "language", language->value, 0);
    // A portrait recording stays portrait.
    if (const auto* m = av_stream_get_side_data(in, AV_PKT_DATA_DISPLAYMATRIX, nullptr))
        if (auto* copy = av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9))
            std::memcpy(copy, m, sizeof(std::int32_t) * 9);
    return st;
}

// The pixel layout a raw picture stream decodes to, by its tag and depth; none when they name no layout.
AVPixelFormat rawLayout(const AVCodecParameters* parameters) {
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_RAWVIDEO);
    CodecPtr context(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0 ||
        avcodec_open2(context.get(), decoder, nullptr) < 0)
        return AV_PIX_FMT_NONE;
    return context->pix_fmt;
}

// A file's bytes held in memory, read through FFmpeg's I/O.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;

    static int read(void* opaque, std::uint8_t* to, int size) {
        auto& file = *static_cast<MemoryFile*>(opaque);
        const auto count = std::min(std::size_t(size), file.bytes.size() - file.at);
        if (count == 0)
            return AVERROR_EOF;
        std::memcpy(to, file.bytes.data() + file.at, count);
        file.at += count;
        return int(count);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& file = *static_cast<MemoryFile*>(opaque);
        const auto size = std::int64_t(file.bytes.size());
        if (whence & AVSEEK_SIZE)
            return size;
        const auto to = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? std::int64_t(file.at) + offset
                        : (whence & ~AVSEEK_FORCE) == SEEK_END ? size + offset
                                                               : offset;
        if (to < 0 || to > size)
            return AVERROR(EINVAL);
        file.at = std::size_t(to);
        return to;
    }
};

struct MemoryIoCloser {
    void operator()(AVIOContext* io) const {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// Raw pictures carry their pixel layout in the container's description of the track, and a QuickTime movie
// names only some layouts: others are written under a name that reads back as another layout, or as none
// ("Invalid pixel format"). The movie's header, holding this one track, is written to memory and read again.
bool rawLayoutReadsBack(const AVStream* in, FileType type) {
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, muxerName(type), nullptr) < 0 || !raw)
        return false;
    OutputPtr output(raw);
    if (!addCopiedStream(output.get(), in) || avio_open_dyn_buf(&output->pb) < 0)
        return false;
    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "movflags", "empty_moov", 0); // the track's description goes into the header
    const int status = avformat_write_header(output.get(), &settings);
    DictionaryPtr left(settings);
    std::uint8_t* bytes = nullptr;
    const int size = avio_close_dyn_buf(output->pb, &bytes);
    output->pb = nullptr;
    MemoryFile file;
    if (bytes && size > 0)
        file.bytes.assign(bytes, bytes + size);
    av_free(bytes);
    if (status < 0)
        return false;

    constexpr int bufferSize = 4096;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    std::unique_ptr<AVIOContext, MemoryIoCloser> io(
        buffer
            ? avio_alloc_context(buffer, bufferSize, 0, &file, &MemoryFile::read, nullptr, &MemoryFile::seek)
            : nullptr);
    if (!io) {
        av_free(buffer);
        return false;
    }
    AVFormatContext* back = avformat_alloc_context();
    if (!back)
        return false;
    back->pb = io.get();
    back->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&back, nullptr, av_find_input_format(muxerName(type)), nullptr) < 0)
        return false; // frees `back`
    InputPtr readBack(back);
    if (readBack->nb_streams != 1)
        return false;
    const auto layout = rawLayout(in->codecpar);
    return layout != AV_PIX_FMT_NONE && rawLayout(readBack->streams[0]->codecpar) == layout;
}

// Whether the QuickTime muxer takes these streams as they are (it refuses VP9 and Opus, for example).
bool muxerAccepts(const AVFormatContext* input, const std::vector<int>& streams, FileType type) {
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, muxerName(type), nullptr) < 0 || !raw)
        return false;
    OutputPtr output(raw);
    for (int s : streams)
        if (!addCopiedStream(output.get(), input->streams[s]))
            return false;
    if (avio_open_dyn_buf(&output->pb) < 0)
        return false;
    const int status = avformat_init_output(output.get(), nullptr);
    std::uint8_t* bytes = nullptr;
    avio_close_dyn_buf(output->pb, &bytes);
    av_free(bytes);
    output->pb = nullptr;
    if (status < 0)
        return false;
    return std::all_of(streams.begin(), streams.end(), [&](int s) {
        return input->streams[s]->codecpar->codec_id != AV_CODEC_ID_RAWVIDEO ||
               rawLayoutReadsBack(input->streams[s], type);
    });
}

bool hasKeyframe(AVStream* st) {
    const int count = avformat_index_get_entries_count(st);
    for (int i = 0; i < count; ++i)
        if (const auto* e = avformat_index_get_entry(st, i); e && (e->flags & AVINDEX_KEYFRAME))
            return true;
    return false;
}

// Whether decoding can start afresh at this keyframe, so that a piece starting here can follow another.
// An HEVC CRA or an H.264 recovery point carries on the previous pictures' order and references.
bool startsAfresh(const AVCodecParameters* par, const AVPacket* packet) {
    const bool h264 = par->codec_id == AV_CODEC_ID_H264, hevc = par->codec_id == AV_CODEC_ID_HEVC;
    if (!h264 && !hevc)
        return true;
    // The type of the first picture slice says it.
    const auto slice = [&](const std::uint8_t* unit) -> std::optional<bool> {
        const int type = h264 ? unit[0] & 0x1f : (unit[0] >> 1) & 0x3f;
        if (h264 && (type == 1 || type == 5))
            return type == 5;
        if (hevc && type < 32)
            return type >= 16 && type <= 20; // BLA or IDR
        return std::nullopt;
    };
    const std::uint8_t* at = packet->data;
    const std::uint8_t* end = packet->data + packet->size;
    // Units after start codes (MPEG-TS, raw streams)...
    if (end - at > 3 && at[0] == 0 && at[1] == 0 &&
        (at[2] == 1 || (at[2] == 0 && end - at > 4 && at[3] == 1))) {
        for (; end - at > 3; ++at)
            if (at[0] == 0 && at[1] == 0 && at[2] == 1)
                if (auto fresh = slice(at + 3))
                    return *fresh;
        return false;
    }
    // ...or length-prefixed, with the length's size in the avcC/hvcC record.
    int lengthSize = 4;
    if (h264 && par->extradata_size > 4 && par->extradata[0] == 1)
        lengthSize = (par->extradata[4] & 3) + 1;
    if (hevc && par->extradata_size > 21 && par->extradata[0] == 1)
        lengthSize = (par->extradata[21] & 3) + 1;
    while (end - at > lengthSize) {
        std::uint32_t length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = length << 8 | at[i];
        at += lengthSize;
        if (length == 0 || length > std::uint32_t(end - at))
            return false;
        if (auto fresh = slice(at))
            return *fresh;
        at += length;
    }
    return false;
}

// FFmpeg's QuickTime reader sends MPEG-1 and MPEG-2 pictures through a parser, which gives each picture the
// discard mark of the packet after it: an edit list cannot hide one of their pictures, so a copy of them
// writes only the pictures it shows.
bool editsHidePictures(const AVCodecParameters* par) {
    return par->codec_id != AV_CODEC_ID_MPEG1VIDEO && par->codec_id != AV_CODEC_ID_MPEG2VIDEO;
}
constexpr const char* mpegCut = "an MPEG-1 or MPEG-2 picture can be cut only where no picture outside the "
                                "piece is needed";
constexpr const char* mpegJoin = "pieces of an MPEG-1 or MPEG-2 picture cannot be joined";

// How long a picture lasts, in the stream's ticks, when its packets do not say.
std::int64_t frameTicksOf(const AVStream* st) {
    if (const auto rate = st->avg_frame_rate; rate.num > 0 && rate.den > 0)
        return std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), st->time_base));
    return 1;
}

// Goes to the keyframe at or before `start` (ticks of stream `index`) and reads up to it: `buffered` ends
// with that keyframe, or is left as read when the movie ends first. A reader that lands on another picture
// (MPEG-TS searches by time, not by keyframe) is sent back further each time.
Status seekKeyframe(AVFormatContext* input, int index, std::int64_t start, std::int64_t frameTicks,
                    const std::string& source, std::vector<PacketPtr>& buffered) {
    std::int64_t target = start;
    std::int64_t step = std::max<std::int64_t>(frameTicks, 1);
    std::int64_t previousKey = INT64_MIN;
    for (int attempt = 0; attempt < 64; ++attempt) {
        buffered.clear();
        if (av_seek_frame(input, index, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(input, index, INT64_MIN, target, target, 0) < 0)
            return cannotCopy(source, "it cannot be searched");
        for (;;) {
            auto packet = makePacket();
            const int status = av_read_frame(input, packet.get());
            if (status == AVERROR_EOF)
                return success();
            if (status < 0)
                return MediaError::reading(source, status);
            const bool isPrimary = packet->stream_index == index;
            const auto pts = packet->pts, dts = packet->dts == AV_NOPTS_VALUE ? pts : packet->dts;
            const bool key = packet->flags & AV_PKT_FLAG_KEY;
            buffered.push_back(std::move(packet));
            if (!isPrimary)
                continue;
            // A keyframe whose picture comes after the start (its decode time came first) needs the
            // keyframe before it; the track's first keyframe may start late.
            if (key && (pts <= start || dts == previousKey))
                return success();
            if (!key && dts == previousKey)
                return cannotCopy(source, "it has no keyframe before a piece");
            previousKey = dts;
            target = std::min(target, dts) - (key ? 1 : step);
            if (!key)
                step *= 2;
            break;
        }
    }
    return cannotCopy(source, "its keyframes could not be found");
}

// Decode times from the order of the pictures, for a reader that gives none: in decode order, picture i
// decodes when the (i − depth)-th picture is shown, where depth is how far the stream holds pictures back
// (as far as it says, or as far as the first pictures of the piece show, whichever is further).
class DecodeTimes {
public:
    void reset(int declared, std::int64_t frameTicks) {
        *this = {};
        declared_ = std::max(declared, 0);
        frameTicks_ = frameTicks;
    }
    void push(PacketPtr packet) {
        unshown_.insert(packet->pts);
        queue_.push_back(std::move(packet));
    }
    // Once more pictures are queued than any stream holds back, the first one's time is known.
    bool ready(bool flushing) const { return !queue_.empty() && (flushing || queue_.size() > window); }
    // The first queued picture with its decode time; nothing when the stream reorders further than it said.
    PacketPtr pop() {
        if (!depth_) {
            std::vector<std::int64_t> order;
            for (const auto& p : queue_)
                order.push_back(p->pts);
            std::sort(order.begin(), order.end());
            std::int64_t depth = declared_;
            for (std::size_t i = 0; i < queue_.size(); ++i) {
                const auto rank =
                    std::lower_bound(order.begin(), order.end(), queue_[i]->pts) - order.begin();
                depth = std::max<std::int64_t>(depth, std::int64_t(i) - rank);
            }
            depth_ = depth;
        }
        auto packet = std::move(queue_.front());
        queue_.pop_front();
        shown_.push_back(*unshown_.begin());
        unshown_.erase(unshown_.begin());
        if (shown_.size() > std::size_t(*depth_) + 1)
            shown_.pop_front();
        const auto i = count_++;
        if (i == 0)
            first_ = shown_.front();
        const auto dts = i >= *depth_ ? shown_.front() : first_ - (*depth_ - i) * frameTicks_;
        if (dts > packet->pts || dts <= last_)
            return nullptr;
        last_ = packet->dts = dts;
        return packet;
    }

private:
    static constexpr std::size_t window = 32;
    std::int64_t declared_ = 0;
    std::int64_t frameTicks_ = 1;
    std::optional<std::int64_t> depth_;
    std::deque<PacketPtr> queue_;
    std::multiset<std::int64_t> unshown_;
    std::deque<std::int64_t> shown_;
    std::int64_t count_ = 0;
    std::int64_t first_ = 0;
    std::int64_t last_ = INT64_MIN;
};

struct Track {
    AVStream* in = nullptr;
    AVStream* out = nullptr;
    bool primary = false;
    std::int64_t frameTicks = 1; // how long a packet without a duration lasts
    std::int64_t next = 0;       // the first free media time, in the source's ticks
    std::int64_t lastDts = INT64_MIN;
    std::vector<quicktime::Edit> edits;
    // The piece being copied:
    bool started = false;
    bool done = false;
    bool firstWasKey = false;
    std::int64_t shift = 0;
    std::int64_t firstPts = INT64_MAX;
    std::int64_t mediaEnd = INT64_MIN;
    std::int64_t snapped = INT64_MIN; // the last picture that starts at or before the piece
    std::int64_t beyond = INT64_MAX;  // the first picture after those the piece shows
    std::vector<PacketPtr> pending;   // pictures after the piece that later pictures may still need
    std::vector<PacketPtr> head;      // pictures read before the piece's first picture is known
    bool resolved = false;

    void beginPiece() {
        started = done = firstWasKey = resolved = false;
        head.clear();
        firstPts = INT64_MAX;
        mediaEnd = INT64_MIN;
        snapped = INT64_MIN;
        beyond = INT64_MAX;
        pending.clear();
    }
};

MediaError cancelled(const std::string& output) {
    return {MediaError::writing(output, "the copy was cancelled").text, AVERROR_EXIT};
}

// How much of each piece a trial copies: enough for the pictures a piece starts with and the sound around
// them.
constexpr Micros trialLength = 2'000'000;

class Copier {
public:
    Copier(const CopyPlan& plan, const std::string& output, const std::atomic<bool>& cancel,
           const std::function<void(double)>& progress)
        : plan_(plan), outputPath_(output), cancel_(cancel), progress_(progress) {}

    // Copies the start of every piece by every rule of the copy, writing nothing: what the copy would
    // refuse there, the plan refuses too.
    Status trial() {
        trial_ = true;
        auto input = openSource(plan_.source);
        if (!input)
            return input.error();
        input_ = std::move(*input);
        AVFormatContext* raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, muxerName(FileType::quickTimeMovie), nullptr) < 0 ||
            !raw)
            return MediaError::reading(plan_.source, AVERROR(ENOMEM));
        output_.reset(raw);
        if (auto status = addTracks(); !status)
            return status;
        Micros copied = 0;
        for (std::size_t i = 0; i < plan_.pieces.size(); ++i) {
            const auto& piece = plan_.pieces[i];
            const bool last = i + 1 == plan_.pieces.size();
            // A piece cut short for the trial is not the last: its end does not meet the movie's.
            const bool whole = piece.duration <= trialLength;
            // Where the trial cuts a piece short is no end of it: what the real end needs is checked apart.
            cutForTrial_ = !whole;
            if (auto status =
                    copyPiece({piece.start, std::min(piece.duration, trialLength)}, last && whole, copied);
                !status)
                return status;
            copied += piece.duration;
        }
        return success();
    }

    Status run(FileType type) {
        auto input = openSource(plan_.source, [this] { return cancel_.load(); });
        if (!input)
            return input.error();
        input_ = std::move(*input);
        OutputFile file(outputPath_);
        auto output = makeOutput(file, type);
        if (!output)
            return output.error();
        output_ = std::move(*output);
        if (auto status = addTracks(); !status)
            return status;
        if (auto status = openFile(output_.get(), file, nullptr); !status)
            return status;

        Micros copied = 0;
        for (std::size_t i = 0; i < plan_.pieces.size(); ++i) {
            if (auto status = copyPiece(plan_.pieces[i], i + 1 == plan_.pieces.size(), copied); !status) {
                closeFile(output_.get(), file);
                return status;
            }
            copied += plan_.pieces[i].duration;
        }
        if (auto status = closeFile(output_.get(), file); !status)
            return status;

        auto movie = quicktime::readMovie(file.writingPath());
        if (!movie)
            return movie.error();
        std::vector<quicktime::TrackChange> changes;
        std::uint32_t movieScale = 0;
        for (const auto& [index, t] : tracks_) {
            quicktime::TrackChange change;
            change.track = t.out->index;
            change.edits = t.edits;
            changes.push_back(std::move(change));
            if (t.primary && std::size_t(t.out->index) < movie->tracks.size())
                movieScale = movie->tracks[std::size_t(t.out->index)].timescale;
        }
        // The movie counts in the picture's own ticks, so every edit of the picture is exact.
        if (auto status = quicktime::rewrite(file.writingPath(), changes,
                                             movieScale ? std::optional(movieScale) : std::nullopt);
            !status)
            return status;
        if (cancel_)
            return cancelled(outputPath_);
        return file.commit();
    }

private:
    Status notExact(const char* why) const { return cannotCopy(plan_.source, why); }

    Status addTracks() {
        auto streams = copiedStreams(input_.get());
        const int primary = primaryOf(input_.get(), streams);
        if (!plan_.sound)
            std::erase_if(streams, [&](int s) {
                return s != primary && input_->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
            });
        if (primary < 0)
            return notExact("it has no picture or sound to copy");
        for (int s : streams) {
            Track t;
            t.in = input_->streams[s];
            t.out = addCopiedStream(output_.get(), t.in);
            if (!t.out)
                return MediaError::writing(outputPath_, AVERROR(ENOMEM));
            t.primary = s == primary;
            if (t.in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                t.frameTicks = frameTicksOf(t.in);
            tracks_.emplace(s, std::move(t));
        }
        for (unsigned i = 0; i < input_->nb_streams; ++i)
            if (!tracks_.count(int(i)))
                input_->streams[i]->discard = AVDISCARD_ALL;
        primary_ = &tracks_.at(primary);
        joining_ = plan_.pieces.size() > 1;
        derive_ = !storesDecodeTimes(input_.get());
        return success();
    }

    // Every packet read goes to its track; pictures without decode times get theirs first.
    Status feed(PacketPtr packet, std::int64_t start, std::int64_t end, bool flushing) {
        if (packet) {
            auto it = tracks_.find(packet->stream_index);
            if (it == tracks_.end())
                return success();
            auto& t = it->second;
            if (!t.primary || !derive_)
                return take(t, std::move(packet), start, end);
            if (t.done)
                return success();
            if (packet->pts == AV_NOPTS_VALUE)
                return notExact("it has packets without times");
            decodeTimes_.push(std::move(packet));
        }
        while (derive_ && !primary_->done && decodeTimes_.ready(flushing)) {
            auto next = decodeTimes_.pop();
            if (!next)
                return notExact("its pictures are reordered further than it says");
            if (auto status = take(*primary_, std::move(next), start, end); !status)
                return status;
        }
        return success();
    }

    Status seek(std::int64_t start, std::vector<PacketPtr>& buffered) {
        return seekKeyframe(input_.get(), primary_->in->index, start, primary_->frameTicks, plan_.source,
                            buffered);
    }

    Status write(Track& t, AVPacket* packet) {
        if (!t.started) {
            t.started = true;
            t.firstWasKey = packet->flags & AV_PKT_FLAG_KEY;
            t.shift = t.next - packet->dts;
        }
        t.firstPts = std::min(t.firstPts, packet->pts);
        t.mediaEnd =
            std::max(t.mediaEnd, packet->pts + (packet->duration > 0 ? packet->duration : t.frameTicks));
        packet->pts += t.shift;
        packet->dts += t.shift;
        // Sound stored in coarse ticks (Matroska's milliseconds) can give two short packets one time, such as
        // Vorbis's first one, which only primes the decoder; the sound plays by its samples either way.
        if (packet->dts == t.lastDts && !t.primary && t.in->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            packet->dts = t.lastDts + 1;
            packet->pts = std::max(packet->pts, packet->dts);
        }
        if (packet->dts <= t.lastDts)
            return notExact("its decode times go back");
        t.lastDts = packet->dts;
        av_packet_free_side_data(packet); // trimming is the edit list's job now
        packet->flags &= ~AV_PKT_FLAG_DISCARD;
        av_packet_rescale_ts(packet, t.in->time_base, t.out->time_base);
        packet->stream_index = t.out->index;
        packet->pos = -1;
        if (trial_)
            return success();
        if (int status = av_interleaved_write_frame(output_.get(), packet); status < 0)
            return MediaError::writing(outputPath_, status);
        return success();
    }

    // Pictures after those the piece shows go on hold: a later picture inside it may still need them.
    Status release(Track& t, PacketPtr packet) {
        if (packet->pts >= shownEnd_) {
            t.pending.push_back(std::move(packet));
            return success();
        }
        if (!t.pending.empty() && !editsHidePictures(t.in->codecpar) && !cutForTrial_)
            return notExact(mpegCut);
        for (auto& held : t.pending)
            if (auto status = write(t, held.get()); !status)
                return status;
        t.pending.clear();
        return write(t, packet.get());
    }

    // Once every picture that starts at or before the piece has been read, the piece's first picture is
    // known. FFmpeg's reader places an edit by the decode time of the first picture inside it, so the
    // pictures up to that one are moved to decode a fixed lead before their edit starts; their display
    // times stay as they are.
    Status resolve(Track& t, std::int64_t start, std::int64_t end) {
        t.resolved = true;
        for (const auto& packet : t.head)
            if (packet->pts <= start)
                t.snapped = std::max(t.snapped, packet->pts);
        if (joining_ && !t.head.empty() && !startsAfresh(t.in->codecpar, t.head.front().get()))
            return notExact("a piece starts where its picture cannot follow another");
        const auto first = t.snapped == INT64_MIN ? start : t.snapped;
        if (!editsHidePictures(t.in->codecpar) &&
            std::any_of(t.head.begin(), t.head.end(), [&](const PacketPtr& p) { return p->pts < first; }))
            return notExact(mpegCut);
        auto f = std::find_if(t.head.begin(), t.head.end(),
                              [&](const PacketPtr& p) { return p->pts >= first && p->pts < end; });
        // A first picture decoded when it is shown, with nothing before it to hide, needs no lead; and with
        // every picture so, the track has no composition offsets, without which the reader ends an edit on
        // its last picture. With them it reads one picture on, hidden only from decoders that honour the mark
        // (Motion JPEG's does not: a join showed the picture after each cut twice).
        const bool plain = f == t.head.begin() && f != t.head.end() && (*f)->dts == (*f)->pts;
        if (f != t.head.end() && !plain) {
            const auto lower = decodeLead_ - (first - (*f)->dts);
            if (lower < 0)
                return notExact("its pictures are reordered too far");
            for (auto it = t.head.begin(); it != f + 1; ++it)
                (*it)->dts -= lower;
        }
        auto head = std::move(t.head);
        t.head.clear();
        for (auto& packet : head)
            if (auto status = release(t, std::move(packet)); !status)
                return status;
        return success();
    }

    Status take(Track& t, PacketPtr packet, std::int64_t start, std::int64_t end) {
        if (t.done)
            return success();
        if (packet->pts == AV_NOPTS_VALUE)
            return notExact("it has packets without times");
        if (packet->dts == AV_NOPTS_VALUE)
            packet->dts = packet->pts;
        if (t.primary && packet->pts >= shownEnd_)
            t.beyond = std::min(t.beyond, packet->pts);
        const auto base = t.in->time_base;
        const auto p = primary_->in->time_base;
        const auto out = t.primary ? end : av_rescale_q_rnd(end, p, base, roundUp);
        // Past the piece in decode order: nothing later can show inside it.
        if (packet->dts >= out) {
            t.done = true;
            if (t.primary && !t.resolved)
                if (auto status = resolve(t, start, end); !status)
                    return status;
            t.pending.clear();
            return success();
        }
        if (t.primary) {
            if (t.head.empty() && !t.resolved && !(packet->flags & AV_PKT_FLAG_KEY))
                return success(); // before the keyframe the seek found
            if (!t.resolved) {
                // Of these, a copy may write no picture it does not show: it starts at the last keyframe.
                if ((packet->flags & AV_PKT_FLAG_KEY) && packet->pts <= start &&
                    !editsHidePictures(t.in->codecpar))
                    t.head.clear();
                const bool last = packet->dts > start;
                t.head.push_back(std::move(packet));
                return last ? resolve(t, start, end) : success();
            }
            return release(t, std::move(packet));
        }
        // Sound (or a second picture): a little before the piece, so the decoder is warm where it starts.
        const auto from = av_rescale_q_rnd(start, p, base, roundDown) - av_rescale_q(1, {1, 5}, base);
        if (packet->pts + std::max<std::int64_t>(packet->duration, 0) <= from || packet->pts >= out)
            return success();
        return write(t, packet.get());
    }

    Status copyPiece(const TimeRange& piece, bool last, Micros before) {
        const auto p = primary_->in->time_base;
        const auto ticks = [&](Micros t, AVRounding rounding) {
            return av_rescale_q_rnd(plan_.origin + t, microsBase, p, rounding);
        };
        // The piece shows the pictures presented in its shown span, as the renderer does: from the one
        // presented at its start to the last that starts before its end.
        const TimeRange showing = shownSpan(piece);
        const auto start = ticks(showing.start, roundDown);
        shownEnd_ = ticks(showing.end(), roundUp);
        const auto end = ticks(piece.end(), nearest);
        for (auto& [index, t] : tracks_)
            t.beginPiece();
        // More than any picture waits to be shown: a second, or 16 pictures (H.264's deepest reordering) of a
        // slow movie.
        decodeLead_ = std::max(av_rescale_q(1, {1, 1}, p), 16 * primary_->frameTicks);

        std::vector<PacketPtr> buffered;
        if (auto status = seek(start, buffered); !status)
            return status;
        const auto allDone = [&] {
            return std::all_of(tracks_.begin(), tracks_.end(), [](const auto& t) { return t.second.done; });
        };
        decodeTimes_.reset(primary_->in->codecpar->video_delay, primary_->frameTicks);
        for (auto& packet : buffered)
            if (auto status = feed(std::move(packet), start, end, false); !status)
                return status;
        bool ended = false;
        while (!allDone()) {
            if (cancel_)
                return cancelled(outputPath_);
            auto packet = makePacket();
            const int status = av_read_frame(input_.get(), packet.get());
            if (status == AVERROR_EOF) {
                ended = true;
                if (auto status = feed(nullptr, start, end, true); !status)
                    return status;
                break;
            }
            if (status < 0)
                return MediaError::reading(plan_.source, status);
            if (packet->stream_index == primary_->in->index && progress_ && plan_.duration > 0 &&
                packet->pts != AV_NOPTS_VALUE) {
                // Pictures come in decode order: the furthest one shown so far says how far the copy is.
                const auto at = toMicros(packet->pts, p) - plan_.origin - piece.start;
                const auto done = std::clamp(double(before + std::clamp<Micros>(at, 0, piece.duration)) /
                                                 double(plan_.duration),
                                             0.0, 1.0);
                if (done > reported_)
                    progress_(reported_ = done);
            }
            if (auto status = feed(std::move(packet), start, end, false); !status)
                return status;
        }

        auto& v = *primary_;
        if (!v.resolved)
            if (auto status = resolve(v, start, end); !status)
                return status;
        if (!v.started || !v.firstWasKey)
            return notExact("a piece has no keyframe before it");
        // A track that ends before the piece does is copied to its own end; a movie whose every track ends
        // before the piece does (it changed since the plan) is not copied short.
        if (ended) {
            std::int64_t furthest = INT64_MIN;
            for (const auto& [index, t] : tracks_)
                if (t.started)
                    furthest = std::max(furthest, av_rescale_q_rnd(t.mediaEnd, t.in->time_base, p, nearest));
            if (furthest < end && toMicros(end - furthest, p) > 1000)
                return MediaError::reading(plan_.source, "it ended before the copy was finished");
        }
        const bool late = v.snapped == INT64_MIN;
        // The piece starts with the picture showing at its start, and ends with its last picture: where the
        // next one starts, when that is before the piece's end.
        const auto first = late ? ticks(piece.start, nearest) : v.snapped;
        const auto cut = std::max(shownEnd_, std::min(end, v.beyond));
        const auto length = cut - first; // ticks of the picture

        for (auto& [index, t] : tracks_) {
            const auto base = t.in->time_base;
            if (!t.started) {
                t.edits.push_back({length, quicktime::Edit::emptyEdit, p, base});
                continue;
            }
            const auto from = t.primary ? first : av_rescale_q_rnd(first, p, base, nearest);
            std::int64_t lead = 0; // ticks of the picture before this track has something to show
            auto mediaStart = from;
            if (t.firstPts > from) {
                lead = std::min(length, av_rescale_q_rnd(t.firstPts - from, base, p, nearest));
                mediaStart = t.firstPts;
                if (lead > 0)
                    t.edits.push_back({lead, quicktime::Edit::emptyEdit, p, base});
            }
            auto shown = length - lead;
            std::int64_t tail = 0;
            const auto mediaEnd = av_rescale_q_rnd(t.mediaEnd, base, p, nearest);
            if ((!last || ended) && mediaEnd < cut) {
                const auto missing = std::min(shown, cut - mediaEnd);
                shown -= missing;
                if (!last)
                    tail = missing; // the next piece starts in step with the other tracks
            }
            if (shown > 0)
                t.edits.push_back({shown, mediaStart + t.shift, p, base});
            if (tail > 0)
                t.edits.push_back({tail, quicktime::Edit::emptyEdit, p, base});
            t.next = std::max(t.mediaEnd + t.shift, t.lastDts + 1);
        }
        return success();
    }

    const CopyPlan& plan_;
    std::string outputPath_;
    const std::atomic<bool>& cancel_;
    const std::function<void(double)>& progress_;
    InputPtr input_;
    OutputPtr output_;
    std::map<int, Track> tracks_;
    Track* primary_ = nullptr;
    std::int64_t decodeLead_ = 0;
    std::int64_t shownEnd_ = 0; // pictures from here on are not shown by the piece being copied
    bool joining_ = false;
    bool derive_ = false;
    bool trial_ = false;
    bool cutForTrial_ = false;
    DecodeTimes decodeTimes_;
    double reported_ = -1;
};

// An MPEG-1 or MPEG-2 piece can end only where every picture it shows decodes before any picture after it
// (the copy writes no picture it does not show). Reads the decode order from the keyframe before its last
// picture to where nothing later can show inside it.
Status mpegEndIsClean(AVFormatContext* input, int index, const CopyPlan& plan, const TimeRange& piece) {
    auto* st = input->streams[index];
    const auto ticks = [&](Micros t, AVRounding rounding) {
        return av_rescale_q_rnd(plan.origin + t, microsBase, st->time_base, rounding);
    };
    const auto shownEnd = ticks(shownSpan(piece).end(), roundUp);
    const auto end = ticks(piece.end(), nearest);
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const auto frameTicks = frameTicksOf(st);
    std::vector<PacketPtr> read;
    if (auto status = seekKeyframe(input, index, shownEnd - frameTicks, frameTicks, plan.source, read);
        !status)
        return status;
    bool after = false; // a picture after the piece has been read
    for (std::size_t i = read.empty() ? 0 : read.size() - 1;;) {
        PacketPtr next;
        if (i < read.size()) {
            next = std::move(read[i++]);
        } else {
            next = makePacket();
            const int status = av_read_frame(input, next.get());
            if (status == AVERROR_EOF)
                return success();
            if (status < 0)
                return MediaError::reading(plan.source, status);
        }
        if (next->stream_index != index)
            continue;
        if (next->pts == AV_NOPTS_VALUE)
            return cannotCopy(plan.source, "it has packets without times");
        if ((next->dts == AV_NOPTS_VALUE ? next->pts : next->dts) >= end)
            return success();
        if (next->pts >= shownEnd)
            after = true;
        else if (after)
            return cannotCopy(plan.source, mpegCut);
    }
}

// What refuses every copy of the movie, whatever its pieces.
Status movieCopyable(AVFormatContext* ic, const std::string& source) {
    const auto refuse = [&](const std::string& why) { return cannotCopy(source, why); };
    const auto streams = copiedStreams(ic);
    const int primary = primaryOf(ic, streams);
    if (primary < 0)
        return refuse("it has no picture or sound to copy");
    // First what the copy could not hold at all (a FLAC song, for one).
    if (!muxerAccepts(ic, streams, FileType::quickTimeMovie))
        return refuse("a QuickTime movie cannot hold its tracks as they are");
    // A raw stream (x264's and x265's own .264 and .hevc files, an MP3 song) carries no times of its own.
    if ((ic->iformat->flags & AVFMT_NOTIMESTAMPS) || ic->iformat->raw_codec_id != AV_CODEC_ID_NONE)
        return refuse("it has no timestamps to copy by");
    auto* st = ic->streams[primary];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && isQuickTime(ic) && !hasKeyframe(st))
        return refuse("its picture has no keyframes");
    return success();
}

} // namespace

Result<CopyPlan> planCopy(const std::string& source, const std::vector<TimeRange>& pieces) {
    auto asset = Asset::load(source);
    if (!asset)
        return asset.error();
    return planCopy(*asset, pieces);
}

Status copyable(const AssetPtr& asset) {
    auto input = openSource(asset->path());
    if (!input)
        return input.error();
    return movieCopyable(input->get(), asset->path());
}

Result<CopyPlan> planCopy(const AssetPtr& asset, const std::vector<TimeRange>& pieces) {
    const auto& source = asset->path();
    const auto refuse = [&](const std::string& why) { return cannotCopy(source, why); };
    auto input = openSource(source);
    if (!input)
        return input.error();
    auto* ic = input->get();
    if (auto status = movieCopyable(ic, source); !status)
        return status.error();
    const int primary = primaryOf(ic, copiedStreams(ic));
    auto* st = ic->streams[primary];

    // The movie's length is the asset's, as everything else measures it.
    const Micros length = asset->duration().value_or(0);
    CopyPlan plan;
    plan.source = source;
    plan.origin = asset->startOffset();
    plan.hasPicture = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (pieces.empty())
        return refuse("there is nothing to copy");
    for (const auto& piece : pieces) {
        if (piece.start < 0 || piece.duration <= 0 || piece.end() > length + 1000)
            return refuse("a piece lies outside the movie");
        plan.duration += piece.duration;
    }
    plan.pieces = pieces;

    // Each piece of a join must start where decoding starts afresh.
    if (pieces.size() > 1 && plan.hasPicture) {
        // The QuickTime reader decodes each piece on to the next keyframe, one picture too far for these.
        if (!editsHidePictures(st->codecpar))
            return refuse(mpegJoin);
        for (unsigned i = 0; i < ic->nb_streams; ++i)
            ic->streams[i]->discard = int(i) == primary ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        const auto frameTicks = frameTicksOf(st);
        std::vector<PacketPtr> read;
        for (const auto& piece : pieces) {
            const auto target =
                av_rescale_q_rnd(plan.origin + shownSpan(piece).start, microsBase, st->time_base, roundDown);
            if (auto status = seekKeyframe(ic, primary, target, frameTicks, source, read); !status)
                return status.error();
            if (read.empty() || read.back()->stream_index != primary ||
                !(read.back()->flags & AV_PKT_FLAG_KEY))
                return refuse("its picture cannot be read");
            if (!startsAfresh(st->codecpar, read.back().get()))
                return refuse("a piece starts where its picture cannot follow another");
        }
    }
    // What is offered is what the copy does: the start of every piece goes through the copy's own rules.
    const std::atomic<bool> never{false};
    const std::function<void(double)> silent;
    Copier trial(plan, {}, never, silent);
    if (auto status = trial.trial(); !status)
        return status.error();
    if (plan.hasPicture && !editsHidePictures(st->codecpar))
        for (const auto& piece : pieces)
            if (piece.duration > trialLength)
                if (auto status = mpegEndIsClean(ic, primary, plan, piece); !status)
                    return status.error();
    return plan;
}

Status copyMovie(const CopyPlan& plan, const std::string& output, FileType type,
                 const std::atomic<bool>& cancel, const std::function<void(double)>& progress) {
    Copier copier(plan, output, cancel, progress);
    return copier.run(type);
}

} // namespace media
