#include <Media/Asset.h>
#include <Media/Demux.h>

extern "C" {
#include <libavutil/bswap.h>
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <string_view>

namespace media {

namespace {

// A movie's average rate is its length over its frames, which a rounded length makes inexact (2997/100); the
// base rate the stream was made at says the same exactly (30000/1001) when the two agree.
Rational exactRate(AVRational average, AVRational base) {
    if (base.num > 0 && base.den > 0 &&
        (average.num <= 0 || average.den <= 0 || std::abs(av_q2d(average) / av_q2d(base) - 1) < 0.001))
        return base;
    return average.num > 0 && average.den > 0 ? Rational(average) : Rational();
}

std::uint32_t subType(const AVCodecParameters* parameters) {
    std::uint32_t tag = parameters->codec_tag;
    if (tag == 0) {
        const AVCodecTag* const tables[] = {avformat_get_mov_video_tags(), avformat_get_mov_audio_tags(),
                                            nullptr};
        tag = av_codec_get_tag(tables, parameters->codec_id);
    }
    return av_bswap32(tag);
}

bool kept(const AVStream* stream) {
    const auto type = stream->codecpar->codec_type;
    return !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
           (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO);
}

bool soundOnly(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (kept(input->streams[i]) && input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return false;
    return true;
}

// Where the last of the packets still to be read ends (µs on the container's clock): of the picture when
// `picture`, else of every track. A picture lasts as its packet says, else a frame at its average rate, else
// as long as the one before it. With `shown`, a pass from the first packet also says where each picture
// stream's frames are shown (one collector per stream, null for a stream of no picture).
std::optional<Micros> lastEnd(AVFormatContext* input, bool picture,
                              std::vector<std::optional<PacketTimes>>* shown = nullptr) {
    auto packet = makePacket();
    if (!packet)
        return std::nullopt;
    if (shown) {
        const Micros offset = input->start_time == AV_NOPTS_VALUE ? 0 : input->start_time;
        shown->resize(input->nb_streams);
        for (unsigned i = 0; i < input->nb_streams; ++i)
            if (kept(input->streams[i]) && input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                (*shown)[i].emplace(input->streams[i], offset);
    }
    std::optional<Micros> end;
    // Per stream: the latest start and the one before it, and how long the latest lasts.
    struct Latest {
        std::int64_t at = AV_NOPTS_VALUE, before = AV_NOPTS_VALUE, length = 0;
    };
    std::vector<Latest> latest(input->nb_streams);
    while (av_read_frame(input, packet.get()) >= 0) {
        const AVStream* stream = input->streams[packet->stream_index];
        if (shown && (*shown)[std::size_t(packet->stream_index)])
            (*shown)[std::size_t(packet->stream_index)]->add(*packet);
        const bool measured = !picture || stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (kept(stream) && measured && packet->pts != AV_NOPTS_VALUE) {
            auto& l = latest[std::size_t(packet->stream_index)];
            if (l.at == AV_NOPTS_VALUE || packet->pts > l.at) {
                l.before = l.at;
                l.at = packet->pts;
                l.length = packet->duration;
            } else if (l.before == AV_NOPTS_VALUE || packet->pts > l.before) {
                l.before = packet->pts;
            }
        }
        av_packet_unref(packet.get());
    }
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const auto& l = latest[i];
        if (l.at == AV_NOPTS_VALUE)
            continue;
        const AVStream* stream = input->streams[i];
        std::int64_t length = l.length;
        const AVRational rate = stream->avg_frame_rate;
        if (length <= 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (rate.num > 0 && rate.den > 0)
                length = av_rescale_q(1, av_inv_q(rate), stream->time_base);
            else if (l.before != AV_NOPTS_VALUE)
                length = l.at - l.before;
        }
        const Micros at = toMicros(l.at + std::max<std::int64_t>(0, length), stream->time_base);
        end = std::max(end.value_or(at), at);
    }
    return end;
}

// What a pass over every packet of a file that states no length found: where its packets end (µs on the
// container's clock), and where each picture stream's frames are shown.
struct WholePass {
    std::optional<Micros> end;
    std::vector<std::shared_ptr<const FrameTimes>> frames; // by stream; null for no picture
};

WholePass passOver(AVFormatContext* input) {
    std::vector<std::optional<PacketTimes>> shown;
    WholePass pass{lastEnd(input, false, &shown),
                   std::vector<std::shared_ptr<const FrameTimes>>(shown.size())};
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i])
            if (auto times = shown[i]->take(); times && !times->empty())
                pass.frames[i] = std::make_shared<const FrameTimes>(FrameTimes{
                    std::move(*times), std::max<Micros>(1, toMicros(1, input->streams[i]->time_base))});
    return pass;
}

// The opening, each build and the filmstrip load the same recording: a pass over all of it is made once while
// the file stays as it is, for the few files opened last.
class WholePasses {
public:
    std::optional<WholePass> recall(const std::string& path) {
        const auto now = stateOf(path);
        std::lock_guard guard(lock_);
        for (const auto& k : kept_)
            if (now && k.path == path && k.state == *now)
                return k.pass;
        return std::nullopt;
    }
    void keep(const std::string& path, const WholePass& pass) {
        const auto now = stateOf(path);
        if (!now)
            return;
        std::lock_guard guard(lock_);
        std::erase_if(kept_, [&](const Kept& k) { return k.path == path; });
        kept_.push_front({path, *now, pass});
        if (kept_.size() > 4)
            kept_.pop_back();
    }

private:
    using State = std::pair<std::uintmax_t, std::filesystem::file_time_type>;
    static std::optional<State> stateOf(const std::string& path) {
        std::error_code failed;
        const auto size = std::filesystem::file_size(path, failed);
        if (failed)
            return std::nullopt;
        const auto modified = std::filesystem::last_write_time(path, failed);
        if (failed)
            return std::nullopt;
        return State{size, modified};
    }
    struct Kept {
        std::string path;
        State state;
        WholePass pass;
    };
    std::mutex lock_;
    std::list<Kept> kept_; // the most recently read first
};

WholePasses& wholePasses() {
    static WholePasses passes;
    return passes;
}

// Where the movie's last picture ends (µs on the container's clock), from its last packets; where its sound
// ends when it has no picture. Only for a local file whose stated length is an estimate: streams that state
// no length of their own (Matroska, WebM, FLV) may end where the last picture starts, not where it ends; a
// sound file's length is counted from before the samples its decoder skips (an MP3's encoder delay), or from
// its size and bit rate. Sound beside a picture is not measured: its last packet holds the encoder's padding,
// which the stated length already leaves out. Nothing when not measured.
std::optional<Micros> measuredEnd(AVFormatContext* input, const std::string& path) {
    if (isNetworkURL(path) || isQuickTime(input) || !input->pb ||
        !(input->pb->seekable & AVIO_SEEKABLE_NORMAL) || input->duration == AV_NOPTS_VALUE ||
        input->duration <= 0)
        return std::nullopt;
    // Without an index to seek by, reaching the end reads the whole file: for a movie too much, for a sound
    // file only its packets, undecoded.
    bool stated = false, indexed = false;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (kept(input->streams[i]) && input->streams[i]->duration == AV_NOPTS_VALUE)
            stated = true;
        if (avformat_index_get_entries_count(input->streams[i]) > 0)
            indexed = true;
    }
    const bool picture = !soundOnly(input);
    // An MPEG transport stream states the time from its first frame to its last frame's start, and is
    // searched by time without an index.
    const bool fromTimes = input->duration_estimation_method == AVFMT_DURATION_FROM_PTS &&
                           std::string_view(input->iformat->name) == "mpegts";
    if (picture && !fromTimes && (!stated || !indexed))
        return std::nullopt;
    // From the keyframe a second before the stated end; a picture lasts as its packet says, else one frame.
    const Micros start = input->start_time == AV_NOPTS_VALUE ? 0 : input->start_time;
    if (av_seek_frame(input, -1, start + std::max<Micros>(0, input->duration - 1'000'000),
                      AVSEEK_FLAG_BACKWARD) < 0)
        return std::nullopt;
    return lastEnd(input, picture);
}

// Where the last of the picture and sound tracks ends (µs on the container's clock), when each says where it
// starts and how long it lasts.
std::optional<Micros> statedEnd(const AVFormatContext* input) {
    std::optional<Micros> end;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (!kept(stream))
            continue;
        if (stream->start_time == AV_NOPTS_VALUE || stream->duration == AV_NOPTS_VALUE ||
            stream->duration <= 0)
            return std::nullopt;
        const Micros at = toMicros(stream->start_time + stream->duration, stream->time_base);
        end = std::max(end.value_or(at), at);
    }
    return end;
}

} // namespace

std::string AssetTrack::codecName() const {
    if (mediaSubType == 0)
        return "";
    std::string name(4, ' ');
    for (int i = 0; i < 4; ++i)
        name[i] = static_cast<char>((mediaSubType >> (24 - 8 * i)) & 0xff);
    return name;
}

Result<std::shared_ptr<const Asset>> Asset::load(const std::string& path, std::function<bool()> stopped) {
    auto opened = openInput(path, OpenOptions::stoppedBy(stopped));
    if (!opened)
        return opened.error();
    AVFormatContext* input = opened->get();

    std::shared_ptr<Asset> asset(new Asset);
    asset->path_ = path;
    asset->startOffset_ = input->start_time == AV_NOPTS_VALUE ? 0 : input->start_time;
    asset->framesIndexed_ = isQuickTime(input);
    if (input->duration != AV_NOPTS_VALUE && input->duration >= 0)
        asset->duration_ = input->duration;
    // A live recording (a browser's or a video call's WebM) states no length: its packets say it. The
    // packets the probe read are read again first; the pass also says where the frames are shown, which the
    // frame grid would otherwise read the whole file again for.
    WholePass whole;
    if (!asset->duration_ && !isNetworkURL(path)) {
        if (auto known = wholePasses().recall(path)) {
            whole = std::move(*known);
        } else {
            whole = passOver(input);
            if (!stopped || !stopped())
                wholePasses().keep(path, whole);
        }
        if (whole.end && *whole.end > asset->startOffset_)
            asset->duration_ = *whole.end - asset->startOffset_;
    }
    // A movie's picture may outlast its stated length; a sound file lasts exactly as long as its packets.
    const bool sound = soundOnly(input);
    const auto end = measuredEnd(input, path);
    // A QuickTime movie's header and the ffmpeg command's Matroska state where the movie ends on a clock that
    // starts at zero, also when its tracks start later (an empty edit, times from 10 s): the stated length
    // then lands on the tracks' end, not the start's length past it. The movie lasts from its first instant.
    if (const auto last = statedEnd(input).value_or(end.value_or(-1));
        asset->duration_ && last >= 0 && asset->startOffset_ > 0 &&
        std::abs(*asset->duration_ - last) < asset->startOffset_ / 2)
        asset->duration_ = std::max<Micros>(0, *asset->duration_ - asset->startOffset_);
    if (end && (sound || *end - asset->startOffset_ > *asset->duration_))
        asset->duration_ = *end - asset->startOffset_;

    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* p = stream->codecpar;
        if (!kept(stream))
            continue;
        AssetTrack track;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && p->width > 0 && p->height > 0)
            track.type = MediaType::video;
        else if (p->codec_type == AVMEDIA_TYPE_AUDIO && p->sample_rate > 0 && p->ch_layout.nb_channels > 0)
            track.type = MediaType::audio;
        else
            continue;
        track.streamIndex = static_cast<int>(i);
        track.codecID = p->codec_id;
        track.mediaSubType = subType(p);

        Micros start = stream->start_time == AV_NOPTS_VALUE ? asset->startOffset_
                                                            : toMicros(stream->start_time, stream->time_base);
        Micros length = 0;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && !(sound && end))
            length = toMicros(stream->duration, stream->time_base);
        else if (asset->duration_)
            length = std::max<Micros>(0, *asset->duration_ + asset->startOffset_ - start);
        // The picture lasts to where its last frame ends.
        if (end && !sound && p->codec_type == AVMEDIA_TYPE_VIDEO)
            length = std::max(length, *end - start);
        track.timeRange = {start - asset->startOffset_, length};

        if (track.type == MediaType::video) {
            track.codedWidth = p->width;
            track.codedHeight = p->height;
            AVRational aspect =
                stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : p->sample_aspect_ratio;
            double width = p->width;
            if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
                width = p->width * av_q2d(aspect);
            track.naturalSize = QSizeF(width, p->height);
            track.preferredTransform = displayTransform(stream);
            AVRational rate = stream->avg_frame_rate;
            // Without an average, the base rate guessed from the times; a guess of a thousand or more is the
            // stream's clock (a transport stream's 90 kHz), no rate of frames.
            if ((rate.num <= 0 || rate.den <= 0) && av_q2d(stream->r_frame_rate) < 1000)
                rate = stream->r_frame_rate;
            if (rate.num > 0 && rate.den > 0)
                track.nominalFrameRate = static_cast<float>(av_q2d(rate));
            track.frameRate = exactRate(rate, av_q2d(stream->r_frame_rate) < 1000 ? stream->r_frame_rate
                                                                                  : AVRational{0, 1});
            track.tick = std::max<Micros>(1, toMicros(1, stream->time_base));
            if (i < whole.frames.size())
                track.frameTimes = whole.frames[i];
        } else {
            track.sampleRate = p->sample_rate;
            track.channelCount = p->ch_layout.nb_channels;
        }
        asset->tracks_.push_back(track);
    }
    return std::shared_ptr<const Asset>(std::move(asset));
}

std::vector<AssetTrack> Asset::tracks() const {
    auto list = tracks_;
    auto self = shared_from_this();
    for (auto& track : list)
        track.asset = self;
    return list;
}

std::vector<AssetTrack> Asset::tracks(MediaType type) const {
    std::vector<AssetTrack> list;
    for (auto& track : tracks())
        if (track.type == type)
            list.push_back(track);
    return list;
}

std::optional<AssetTrack> Asset::firstTrack(MediaType type) const {
    auto list = tracks(type);
    if (list.empty())
        return std::nullopt;
    return list.front();
}

} // namespace media
