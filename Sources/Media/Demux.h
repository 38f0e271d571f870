// The one way the engine opens a movie for reading, and a decoder for one of its streams.
#pragma once

#include <Media/Affine.h>
#include <Media/FFmpeg.h>
#include <Media/MediaError.h>
#include <Media/Time.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace media {

// How a stream's pictures are to be shown upright: its display matrix, or none.
Affine displayTransform(const AVStream* stream);

struct OpenOptions {
    static OpenOptions ofStream(int index) {
        OpenOptions options;
        options.onlyStream = index;
        return options;
    }
    static OpenOptions stoppedBy(std::function<bool()> stopped) {
        OpenOptions options;
        options.stopped = std::move(stopped);
        return options;
    }

    // Stream info is found before returning, unless `onlyStream` names a stream whose container header
    // already says all a decoder needs (a reader of one stream of a probed asset): probing decodes every
    // stream, which costs more than reading a short movie's sound.
    int onlyStream = -1;
    // Trust a QuickTime movie's header, which describes every track, instead of probing (a copy opens no
    // decoder).
    bool headerIsEnough = false;
    // Asked often while opening and reading: true ends a blocking open or read (a cancel, a closing
    // document).
    std::function<bool()> stopped;
    // The source's name in messages; the path's file name when empty.
    std::string shown;
};

// A local path must name a regular file (never a pipe, a device or a protocol name such as "concat:") and is
// read as a movie or sound container only; http and https URLs go over the network protocols only, with a
// timeout. A path with a NUL character in it is refused.
Result<InputPtr> openInput(const std::string& path, const OpenOptions& options = {});

// A decoder for `stream`, with `threads` threads (0: as many as the machine has).
Result<CodecPtr> openDecoder(const std::string& path, const AVStream* stream, int threads = 0);

bool isNetworkURL(const std::string& path);

// An MP4 or QuickTime movie: its sample table lists every frame and where its bytes are, so it alone says
// how much of the movie should be there.
bool isQuickTime(const AVFormatContext* input);

// Where the frames of one picture stream are shown, gathered from its packets as they are read (reordered
// pictures make decoding times no guide). An empty packet holds the frame before it and is none of its own.
class PacketTimes {
public:
    // Times `offset` µs after the container's zero are 0.
    PacketTimes(const AVStream* stream, Micros offset);
    void add(const AVPacket& packet);
    // Increasing, each once; nothing when a packet did not say where it is shown (a program stream times
    // only some of its pictures).
    std::optional<std::vector<Micros>> take();

private:
    const AVStream* stream_;
    Micros offset_;
    bool inOrder_;
    bool timed_ = true;
    std::vector<Micros> times_;
};

// The stream a seek for stream `index` goes by. A Matroska file's Cues (read at its first seek) list its
// picture's keyframes only: a seek by a sound track they leave out reads the file from the start.
int seekingStream(const AVFormatContext* input, int index);

} // namespace media
