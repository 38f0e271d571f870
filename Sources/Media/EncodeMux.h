// Encoders and a QuickTime/MPEG-4 muxer behind one small writer: the export, the movie writer and the
// copies all write through it (or through its OutputFile, for packets copied unchanged).
#pragma once

#include <Media/Affine.h>
#include <Media/FFmpeg.h>
#include <Media/FileType.h>
#include <Media/MediaError.h>
#include <Media/PartialFile.h>
#include <Media/Time.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace media {

struct VideoEncoding {
    std::string encoder = "libx264";
    int width = 0;
    int height = 0;
    AVRational frameRate{30, 1};
    AVRational timeBase{0, 1}; // of the times handed in; 1/frameRate when unset
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    std::vector<std::pair<std::string, std::string>> options; // the encoder's own options
    std::uint32_t tag = 0;                                    // codec tag (MKTAG); 0 leaves the muxer's
    int keyInterval = 0;                                      // 0: two seconds
    int threads = 0;                                          // 0: every core
    Affine transform;                                         // written as the track's display matrix
};

struct AudioEncoding {
    std::string encoder = "aac";
    int sampleRate = 48'000;
    int channels = 2;
    std::int64_t bitRate = 192'000;
};

// A file that is written under a hidden partial name (locked while it is written) and takes its real name
// only when it is complete and on disk, so a failure, a cancel or a crash never leaves half a movie under the
// name the user chose.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile(); // removes the partial unless it was committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& writingPath() const { return writing_; }
    Status commit();

private:
    std::string path_;
    std::unique_ptr<PartialFile> partial_;
    std::string writing_;
};

// Opens an output context for `file` with the muxer of `type` (the file itself is opened by openFile).
Result<OutputPtr> makeOutput(const OutputFile& file, FileType type);
Status openFile(AVFormatContext* output, const OutputFile& file, AVDictionary** options);
// Writes the trailer and closes the file, reporting any write error that happened on the way.
Status closeFile(AVFormatContext* output, const OutputFile& file);
// Keeps a copied stream's codec tag where `format` can: a muxer with tags of its own for the codec takes only
// those; one without any keeps the source's, which for some codecs (Ut Video) names the pixel layout.
void keepCopiedTag(const AVOutputFormat* format, AVCodecParameters* parameters);
// Puts a display matrix on a stream, unless it is the identity.
void setDisplayMatrix(AVStream* stream, const Affine& transform);

class EncodeMux {
public:
    static Result<std::unique_ptr<EncodeMux>> open(const std::string& path, FileType type,
                                                   const std::optional<VideoEncoding>& video,
                                                   const std::optional<AudioEncoding>& audio);
    ~EncodeMux();
    EncodeMux(const EncodeMux&) = delete;
    EncodeMux& operator=(const EncodeMux&) = delete;

    // A picture in any pixel format and size (converted when it differs), shown at `time` (in the time base)
    // for `duration` (0: as long as the rate says).
    Status writePicture(const AVFrame& picture, std::int64_t time, std::int64_t duration = 0);
    // Sound in any sample format, rate and layout; it follows the sound written before.
    Status writeSound(const AVFrame& samples);
    // Drains the encoders, finishes the file and gives it its name.
    Status finish();

    const std::string& path() const { return file_.path(); }

private:
    explicit EncodeMux(std::string path);
    struct Impl;
    OutputFile file_;
    std::unique_ptr<Impl> impl_;
};

} // namespace media
