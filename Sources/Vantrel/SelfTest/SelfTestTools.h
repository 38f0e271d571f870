// The self-test's tools: it writes small movies of known colours, exports reels through the real road, and
// reads single pixels back. Nothing here touches a document, a preference or a window.
#pragma once

#include <Vantrel/Look/EditTool.h>

#include <Media/EncodeMux.h>
#include <Media/MediaError.h>
#include <Media/MovieWriter.h>
#include <VantrelKit/Reel.h>

#include <QSize>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vantrel {

class PlayerError;
class BuildError;
class FileError;
namespace Chapters {
struct Failure;
}

namespace SelfTest {

// Any error met on the run: where it comes from, its code there and its own sentence. The run prints the
// sentence; `detail` shows all three.
class Error : public std::exception {
public:
    Error(std::string domain, long long code, std::string description)
        : domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

    const std::string& domain() const noexcept { return domain_; }
    long long code() const noexcept { return code_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string domain_;
    long long code_;
    std::string description_;
};

// A failed check of the self-test, carrying its text.
class Failure : public Error {
public:
    explicit Failure(std::string text) : Error("Halvorin.SelfTest", 1, std::move(text)) {}
};

Error fromMedia(const media::MediaError& error);
Error fromSystem(std::error_code error);
Error fromFile(const FileError& error);
Error fromPlayer(const PlayerError& error);
Error fromBuild(const BuildError& error);
Error fromChapters(const Chapters::Failure& error);

// Domain, code and sentence on one line: "FFmpeg -5: bars.mov could not be written: I/O error."
std::string detail(const Error& error);

// A double in its shortest form that reads back the same, always with a fraction or an exponent:
// "2.0", "1.9666666666666666", "1e-05".
std::string number(double value);

struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
};
// "(1.0, 0.0, 0.9882352941176471)"
std::string text(const Colour& colour);
bool isRed(const Colour& colour);
bool isBlue(const Colour& colour);

// The pixel column (or row) a probe reads: the fraction of the size, truncated, kept off the outer edge.
int probeIndex(double fraction, int size);

// Paint functions: every pixel of the buffer gets a colour. Bars: red in the first second (frames 0-29),
// green in the second, blue after that. Split: the left half red, the rest blue, on every frame.
void paintBars(media::PixelBuffer& buffer, std::int64_t index);
void paintSplit(media::PixelBuffer& buffer, std::int64_t index);

using Paint = std::function<void(media::PixelBuffer&, std::int64_t)>;

// A small H.264 QuickTime movie, frame i shown at i/30 s, replacing a file already at `path`. Throws Error.
void write(const std::filesystem::path& path, std::int64_t frames, QSize size, const Paint& paint);

// The colour of one pixel of the frame shown at `seconds`, with the track's preferred transform applied;
// fractions run from the left or top edge (0) to the right or bottom (1). Throws Error.
Colour sample(const std::filesystem::path& path, double seconds, double xFraction, double yFraction);

using Sampler = std::function<Colour(const std::filesystem::path&, double, double, double)>;

// Passes when a split frame turned one quarter clockwise shows red on top and blue below. Throws Error.
void expectClockwise(const std::filesystem::path& path, const Sampler& probe);

// The clockwise-turn failure text for the two probed colours.
std::string clockwiseFailure(const Colour& top, const Colour& bottom);

// The movie's length in microseconds, 0 when the file does not say. Throws Error.
std::int64_t loadDuration(const std::filesystem::path& path);

// The media services as the scenario drives them, each throwing Error.
void writeChapters(const std::vector<VantrelKit::Mark>& marks, std::int64_t duration,
                   const std::filesystem::path& path);
void place(const std::filesystem::path& partial, const std::filesystem::path& destination);
bool same(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether the command's symbol has a glyph of the icon font to draw.
bool hasPicture(EditTool tool);

} // namespace SelfTest

} // namespace vantrel
