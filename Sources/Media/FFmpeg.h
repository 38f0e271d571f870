// One owner for every FFmpeg object: unique_ptr with the right free function, written once.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace media {

// Closes an input and frees the stop callback that openInput gave it.
struct InputCloser {
    void operator()(AVFormatContext* c) const;
};
// An output context closes its file (when it opened one) and frees itself.
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c && c->pb && !(c->oformat->flags & AVFMT_NOFILE))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct BitstreamFilterCloser {
    void operator()(AVBSFContext* f) const { av_bsf_free(&f); }
};
struct ScaleCloser {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct ResampleCloser {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FilterGraphCloser {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};

struct DictionaryCloser {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
struct AudioFifoCloser {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct BufferPoolCloser {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;
using BitstreamFilterPtr = std::unique_ptr<AVBSFContext, BitstreamFilterCloser>;
using ScalePtr = std::unique_ptr<SwsContext, ScaleCloser>;
using ResamplePtr = std::unique_ptr<SwrContext, ResampleCloser>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphCloser>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoCloser>;
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryCloser>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolCloser>;

inline FramePtr makeFrame() {
    return FramePtr(av_frame_alloc());
}
inline PacketPtr makePacket() {
    return PacketPtr(av_packet_alloc());
}

// FFmpeg's own words for an error code, without a trailing period.
std::string errorText(int code);

} // namespace media
