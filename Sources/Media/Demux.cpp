#include <Media/Demux.h>

extern "C" {
#include <libavutil/dict.h>
}

namespace media {

namespace {

struct DictionaryCloser {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

} // namespace

bool isNetworkURL(const std::string& path) {
    return path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0;
}

namespace {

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

} // namespace

Result<InputPtr> openInput(const std::string& path, int onlyStream) {
    AVDictionary* options = nullptr;
    std::string url;
    if (isNetworkURL(path)) {
        url = path;
        av_dict_set(&options, "protocol_whitelist", "http,https,tcp,tls,crypto", 0);
        av_dict_set(&options, "rw_timeout", "15000000", 0);
    } else {
        // "file:" keeps a name such as "pipe:0" or "concat:a|b" a file name.
        url = "file:" + path;
        av_dict_set(&options, "protocol_whitelist", "file,crypto", 0);
    }
    std::unique_ptr<AVDictionary, DictionaryCloser> owned(options);
    AVFormatContext* raw = nullptr;
    AVDictionary* used = owned.release();
    int status = avformat_open_input(&raw, url.c_str(), nullptr, &used);
    owned.reset(used);
    if (status < 0)
        return MediaError::reading(path, status);
    InputPtr input(raw);
    if (described(input.get(), onlyStream))
        return input;
    status = avformat_find_stream_info(input.get(), nullptr);
    if (status < 0)
        return MediaError::reading(path, status);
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

} // namespace media
