/*
 * Changes the speed of sound without changing its pitch, through a libavfilter graph that runs
 * from a buffer source through one or more atempo stages and a format filter to a buffer sink.
 * make() builds and configures the whole graph or returns an error; after that, frames go in with
 * push() and retimed ones come out with pull(), not necessarily one for one.
 */
#include <Media/TempoFilter.h>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

#include <cerrno>
#include <string>

namespace media {

Result<std::unique_ptr<TempoFilter>> TempoFilter::make(double tempo, int rate, int channels,
                                                       AVSampleFormat format) {
    const auto failed = [](int code) { return MediaError{"The sound could not be retimed.", code}; };
    const char* formatName = av_get_sample_fmt_name(format);
    // Written as a negation so that NaN is refused too.
    if (!(tempo > 0) || rate <= 0 || channels <= 0 || !formatName)
        return failed(AVERROR(EINVAL));
    std::unique_ptr<TempoFilter> filter(new TempoFilter);
    filter->graph_.reset(avfilter_graph_alloc());
    if (!filter->graph_)
        return failed(AVERROR(ENOMEM));
    auto* graph = filter->graph_.get();
    char layout[64] = {};
    AVChannelLayout channelLayout{};
    av_channel_layout_default(&channelLayout, channels);
    av_channel_layout_describe(&channelLayout, layout, sizeof layout);
    av_channel_layout_uninit(&channelLayout);
    // A time base of one sample: the pts of pushed frames count samples at `rate`.
    const std::string arguments = "time_base=1/" + std::to_string(rate) +
                                  ":sample_rate=" + std::to_string(rate) + ":sample_fmt=" + formatName +
                                  ":channel_layout=" + layout;
    int status = avfilter_graph_create_filter(&filter->source_, avfilter_get_by_name("abuffer"), "in",
                                              arguments.c_str(), nullptr, graph);
    if (status >= 0)
        status = avfilter_graph_create_filter(&filter->sink_, avfilter_get_by_name("abuffersink"), "out",
                                              nullptr, nullptr, graph);
    if (status < 0)
        return failed(status);
    std::string chain;
    double left = tempo;
    // One atempo stage takes 0.5 to 100, so tempos outside are split into factors: 0.2 becomes
    // 0.5, 0.5 and 0.8.
    while (left < 0.5 || left > 100) {
        const double stage = left < 0.5 ? 0.5 : 100;
        chain += "atempo=" + std::to_string(stage) + ",";
        left /= stage;
    }
    chain += "atempo=" + std::to_string(left) + ",aformat=sample_fmts=" + formatName +
             ":channel_layouts=" + layout;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        return failed(AVERROR(ENOMEM));
    }
    // Named from the chain's side: the source's open output feeds the chain's "in". The names are
    // duplicated because avfilter_inout_free() frees them.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = filter->source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = filter->sink_;
    status = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
    // Parsing may leave unlinked ends in either list, so both are freed on success and failure
    // alike.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (status >= 0)
        status = avfilter_graph_config(graph, nullptr);
    if (status < 0)
        return failed(status);
    return filter;
}

// On success the frame's references pass to the graph and the frame is reset; on error it stays
// the caller's. A null frame marks the end of the sound.
int TempoFilter::push(AVFrame* frame) {
    return av_buffersrc_add_frame(source_, frame);
}

// AVERROR(EAGAIN) asks for more input, and AVERROR_EOF follows once the end was pushed and
// drained.
int TempoFilter::pull(AVFrame* out) {
    return av_buffersink_get_frame(sink_, out);
}

} // namespace media
