// Writes a movie from pictures and sound handed to it, and rewrites a finished movie with a chapter track.
#pragma once

#include <Media/EncodeMux.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {

// A picture of 32-bit BGRA pixels: blue, green, red, alpha in memory order; rows `bytesPerRow` apart.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<std::uint8_t> bytes;

    std::uint8_t* row(int r) { return bytes.data() + std::size_t(r) * std::size_t(bytesPerRow); }
    const std::uint8_t* row(int r) const { return bytes.data() + std::size_t(r) * std::size_t(bytesPerRow); }
};

struct Chapter {
    Micros start = 0;
    Micros duration = 0;
    std::string title;
};

class MovieWriter {
public:
    struct Settings {
        std::string codec = "libx264";
        int width = 0;
        int height = 0;
        AVRational timeBase{1, 30}; // of the times handed to append
        AVRational frameRate{30, 1};
        FileType fileType = FileType::quickTimeMovie;
        std::vector<std::pair<std::string, std::string>> codecOptions;
        std::optional<AudioEncoding> sound; // samples are handed in as interleaved floats at its rate
    };

    // The file appears under `path` (replacing one that is there) only when finish succeeds.
    static Result<std::unique_ptr<MovieWriter>> make(const std::string& path, const Settings& settings);

    PixelBuffer makeBuffer() const;
    Status append(const PixelBuffer& picture, std::int64_t time);
    Status appendSound(const std::vector<float>& interleaved);
    Status finish();

    // Copies every picture and sound packet of `source` unchanged into `destination` (its extension picks
    // the container) and adds a chapter text track that is the picture's chapter list. Chapters start
    // exactly at their times (an empty edit leads up to the first), in microseconds when the longest fits
    // 32 bits of them, else in milliseconds. The result is read back before success is reported. A set
    // `cancel` stops the rewrite within a packet; its partial is removed and `destination` left as it was.
    static Status addChapters(const std::string& source, const std::string& destination,
                              const std::vector<Chapter>& chapters,
                              const std::atomic<bool>* cancel = nullptr);

private:
    MovieWriter() = default;
    Settings settings_;
    std::unique_ptr<EncodeMux> mux_;
    FramePtr frame_ = makeFrame();
    std::int64_t lastTime_ = -1;
};

} // namespace media
