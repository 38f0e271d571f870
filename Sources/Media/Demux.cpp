#include <Media/Demux.h>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace media {

namespace {

// Local sources are movie and sound containers read from the file itself: never a playlist or a
// concatenation list that would pull in other files or URLs.
constexpr const char* movieFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,mpegvideo,flv,asf,"
    "ogg,wav,w64,mp3,aac,flac,aiff,caf,mxf,dv,h264,hevc,m4v,ivf,yuv4mpegpipe";
constexpr const char* localProtocols = "file";
constexpr const char* networkProtocols = "http,https,tls,tcp,crypto";
constexpr const char* networkTimeout = "15000000"; // µs without a byte before a network read fails

int stopRequested(void* opaque) {
    const auto& stopped = *static_cast<const std::function<bool()>*>(opaque);
    return stopped && stopped() ? 1 : 0;
}

bool described(const AVFormatContext* input, int index) {
    if ((input->ctx_flags & AVFMTCTX_NOHEADER) || index < 0 || index >= static_cast<int>(input->nb_streams))
        return false;
    const AVCodecParameters* p = input->streams[index]->codecpar;
    if (p->codec_id == AV_CODEC_ID_NONE)
        return false;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO)
        return p->width > 0 && p->height > 0;
    if (p->codec_type == AVMEDIA_TYPE_AUDIO)
        return p->sample_rate > 0 && p->ch_layout.nb_channels > 0;
    return false;
}

// Whether FFmpeg knows the file as a kind we leave out on purpose (an animated GIF, a still picture): it is
// not a damaged movie.
bool otherKindOfFile(const std::string& url) {
    AVIOContext* raw = nullptr;
    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "protocol_whitelist", localProtocols, 0);
    const int opened = avio_open2(&raw, url.c_str(), AVIO_FLAG_READ, nullptr, &settings);
    DictionaryPtr left(settings);
    if (opened < 0)
        return false;
    const auto close = [](AVIOContext* io) { avio_closep(&io); };
    std::unique_ptr<AVIOContext, decltype(close)> file(raw, close);
    const AVInputFormat* format = nullptr;
    return av_probe_input_buffer2(file.get(), &format, url.c_str(), nullptr, 0, 0) >= 0 && format &&
           av_match_list(format->name, movieFormats, ',') <= 0;
}

} // namespace

void InputCloser::operator()(AVFormatContext* c) const {
    if (!c)
        return;
    void* stop = c->interrupt_callback.callback == &stopRequested ? c->interrupt_callback.opaque : nullptr;
    avformat_close_input(&c);
    delete static_cast<std::function<bool()>*>(stop);
}

PacketTimes::PacketTimes(const AVStream* stream, Micros offset)
    // Without reordering, a picture is shown when it is decoded.
    : stream_(stream), offset_(offset), inOrder_(stream->codecpar->video_delay == 0) {}

void PacketTimes::add(const AVPacket& packet) {
    if (packet.size <= 0 || (packet.flags & AV_PKT_FLAG_DISCARD))
        return;
    const std::int64_t at = packet.pts != AV_NOPTS_VALUE ? packet.pts
                            : inOrder_                   ? packet.dts
                                                         : AV_NOPTS_VALUE;
    if (at != AV_NOPTS_VALUE)
        times_.push_back(toMicros(at, stream_->time_base) - offset_);
    else
        timed_ = false;
}

std::optional<std::vector<Micros>> PacketTimes::take() {
    if (!timed_)
        return std::nullopt;
    std::sort(times_.begin(), times_.end());
    times_.erase(std::unique(times_.begin(), times_.end()), times_.end());
    return std::move(times_);
}

bool isQuickTime(const AVFormatContext* input) {
    return std::string_view(input->iformat->name).find("mov") != std::string_view::npos;
}

int seekingStream(const AVFormatContext* input, int index) {
    if (av_match_name("matroska", input->iformat->name) <= 0 ||
        avformat_index_get_entries_count(input->streams[index]) > 0)
        return index;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return index;
}

bool isNetworkURL(const std::string& path) {
    return path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0;
}

Result<InputPtr> openInput(const std::string& path, const OpenOptions& options) {
    const std::string& shown = options.shown.empty() ? path : options.shown;
    // The system would open the name cut at the NUL: another file.
    if (path.find('\0') != std::string::npos)
        return MediaError::reading(shown.substr(0, shown.find('\0')), "its name holds a NUL character");
    DictionaryPtr dictionary;
    AVDictionary* settings = nullptr;
    std::string url;
    if (isNetworkURL(path)) {
        url = path;
        av_dict_set(&settings, "protocol_whitelist", networkProtocols, 0);
        av_dict_set(&settings, "rw_timeout", networkTimeout, 0);
    } else {
        // Opening a pipe or a device blocks until someone writes to it, or reads it for ever.
        struct stat entry {};
        if (::stat(path.c_str(), &entry) != 0)
            return MediaError::reading(shown, AVERROR(errno));
        if (!S_ISREG(entry.st_mode))
            return MediaError::reading(shown, "it is not a movie file");
        // "file:" keeps a name such as "pipe:0" or "concat:a|b" a file name.
        url = "file:" + path;
        av_dict_set(&settings, "protocol_whitelist", localProtocols, 0);
        av_dict_set(&settings, "format_whitelist", movieFormats, 0);
    }
    dictionary.reset(settings);

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return MediaError::reading(shown, AVERROR(ENOMEM));
    // Every open gets the callback, so every read of it can be stopped; the closer frees it.
    raw->interrupt_callback = {&stopRequested, new std::function<bool()>(options.stopped)};
    void* stop = raw->interrupt_callback.opaque;
    settings = dictionary.release();
    int status = avformat_open_input(&raw, url.c_str(), nullptr, &settings); // frees `raw` when it fails
    dictionary.reset(settings);
    if (status < 0) {
        delete static_cast<std::function<bool()>*>(stop);
        if (!isNetworkURL(path) && otherKindOfFile(url))
            return MediaError::reading(shown, "it is not a movie file");
        return MediaError::reading(shown, status);
    }
    InputPtr input(raw);
    if (described(input.get(), options.onlyStream) || (options.headerIsEnough && isQuickTime(input.get())))
        return input;
    status = avformat_find_stream_info(input.get(), nullptr);
    if (status < 0)
        return MediaError::reading(shown, status);
    return input;
}

Result<CodecPtr> openDecoder(const std::string& path, const AVStream* stream, int threads) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return MediaError::reading(path, std::string("there is no decoder for its ") +
                                             avcodec_get_name(stream->codecpar->codec_id) + " data");
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return MediaError::reading(path, AVERROR(ENOMEM));
    int status = avcodec_parameters_to_context(context.get(), stream->codecpar);
    if (status < 0)
        return MediaError::reading(path, status);
    context->pkt_timebase = stream->time_base;
    context->thread_count = threads;
    status = avcodec_open2(context.get(), codec, nullptr);
    if (status < 0)
        return MediaError::reading(path, status);
    return context;
}

Affine displayTransform(const AVStream* stream) {
    size_t size = 0;
    const auto* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t))
        return {};
    std::int32_t m[9];
    std::memcpy(m, data, sizeof m);
    // The first two columns are 16.16 fixed point, in the order the movie header stores them.
    const double one = 65536.0;
    return {m[0] / one, m[1] / one, m[3] / one, m[4] / one, m[6] / one, m[7] / one};
}

} // namespace media
