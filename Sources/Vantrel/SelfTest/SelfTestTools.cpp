/*
 * Gives the scenario its working parts: it paints and writes movies of known colours, judges
 * probed colours, and turns the errors of the media, file and player services into one Error type.
 * write() draws its frames through a paint function, and expectClockwise() probes a finished movie
 * and tests the two colours with isRed() and isBlue(). number() and text() word the values for
 * failure messages. The wrappers for durations, chapters and placing throw an Error when the call
 * beneath them fails.
 */
#include <Vantrel/Look/Icons.h>
#include <Vantrel/SelfTest/SelfTestTools.h>
#include <Vantrel/Services/Chapters.h>
#include <Vantrel/Services/Composer.h>
#include <Vantrel/Services/OutFile.h>
#include <Vantrel/Services/PlayerError.h>

#include <Media/Asset.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vantrel::SelfTest {

namespace fs = std::filesystem;

Error fromMedia(const media::MediaError& error) {
    return Error("FFmpeg", error.code, error.text);
}

Error fromSystem(std::error_code error) {
    return Error("POSIX", error.value(), error.message());
}

Error fromFile(const FileError& error) {
    return Error("POSIX", error.code().value(), error.what());
}

Error fromPlayer(const PlayerError& error) {
    return Error("Halvorin.Player", static_cast<int>(error.kind()), error.errorDescription());
}

Error fromBuild(const BuildError& error) {
    // The more specific cause wins, so the message names the player or media error when there is
    // one. Code 0 marks a build error with neither.
    if (const auto* player = error.playerError())
        return fromPlayer(*player);
    if (const auto* media = error.mediaError())
        return fromMedia(*media);
    return Error("Halvorin.Player", 0, error.errorDescription());
}

Error fromChapters(const Chapters::Failure& error) {
    return Error("Halvorin.Chapters", 1, error.errorDescription);
}

std::string detail(const Error& error) {
    return error.domain() + " " + std::to_string(error.code()) + ": " + error.description();
}

std::string number(double value) {
    // Values without digits and an exponent must leave here, since the parsing below relies on
    // finding an "e".
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The shortest digits that read back the same, then laid out in fixed notation for exponents from -4 to
    // 15 and in scientific notation beyond.
    std::array<char, 64> buffer{};
    auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    if (error != std::errc())
        return "nan";
    std::string scientific(buffer.data(), end);
    std::string sign;
    if (scientific.front() == '-') {
        sign = "-";
        scientific.erase(0, 1);
    }
    // Splits the text into bare digits and a power of ten: 12.5 arrives as "1.25e+01" and becomes
    // digits "125" and exponent 1.
    const auto e = scientific.find('e');
    std::string digits = scientific.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    if (exponent < -4 || exponent >= 16) {
        std::string mantissa = digits.substr(0, 1);
        if (digits.size() > 1)
            mantissa += "." + digits.substr(1);
        char tail[16];
        // The exponent gets a sign and at least two digits: 0.00001 ends as "1e-05".
        std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return sign + mantissa + tail;
    }
    std::string whole;
    std::string fraction;
    if (exponent < 0) {
        whole = "0";
        // For 0.05 the digits are "5" and the exponent is -2, so one zero goes in front and the
        // fraction is "05".
        fraction = std::string(std::size_t(-exponent - 1), '0') + digits;
    } else {
        // The number of digits before the point. For 12.5 it is 2, which splits "125" into "12"
        // and "5"; for 150 it is 3, so "15" is padded to "150".
        const auto point = std::size_t(exponent) + 1;
        if (digits.size() <= point) {
            whole = digits + std::string(point - digits.size(), '0');
        } else {
            whole = digits.substr(0, point);
            fraction = digits.substr(point);
        }
    }
    return sign + whole + "." + (fraction.empty() ? "0" : fraction);
}

std::string text(const Colour& colour) {
    return "(" + number(colour.red) + ", " + number(colour.green) + ", " + number(colour.blue) + ")";
}

// Comparisons with a value that is not a number are false, so such a colour passes neither test.
bool isRed(const Colour& c) {
    // Encoding shifts colours a little, so red needs to be strong and clearly ahead, not pure.
    // (0.9, 0.1, 0.1) passes; (0.9, 0.7, 0.1) fails, as 0.9 is not above 0.7 + 0.25.
    return c.red > 0.55 && c.red > c.green + 0.25 && c.red > c.blue + 0.25;
}

bool isBlue(const Colour& c) {
    return c.blue > 0.55 && c.blue > c.red + 0.25 && c.blue > c.green + 0.25;
}

int probeIndex(double fraction, int size) {
    double at = std::trunc(fraction * size);
    if (!(at >= 1)) // also a fraction that is not a number
        at = 1;
    // The upper bound is applied last and so wins on tiny sizes. With size 160, fraction 0 gives
    // 1, 0.5 gives 80 and 1 gives 158; size 1 gives -1, which sample() rejects as no pixel.
    return int(std::min<double>(at, size - 2));
}

namespace {

void fill(media::PixelBuffer& buffer, const std::function<std::array<std::uint8_t, 4>(int x)>& colourAt) {
    // A buffer whose stated layout does not fit its bytes is left untouched, without an error.
    // Rows may be longer than width * 4, so each is found through row().
    if (buffer.bytes.empty() || buffer.width <= 0 || buffer.height <= 0 ||
        buffer.bytesPerRow < buffer.width * 4 ||
        buffer.bytes.size() < std::size_t(buffer.bytesPerRow) * std::size_t(buffer.height))
        return;
    for (int r = 0; r < buffer.height; ++r) {
        auto* row = buffer.row(r);
        for (int x = 0; x < buffer.width; ++x) {
            const auto bgra = colourAt(x);
            std::copy(bgra.begin(), bgra.end(), row + std::size_t(x) * 4);
        }
    }
}

// The bytes stand in the order blue, green, red, alpha.
constexpr std::array<std::uint8_t, 4> red{0, 0, 255, 255};
constexpr std::array<std::uint8_t, 4> green{0, 255, 0, 255};
constexpr std::array<std::uint8_t, 4> blue{255, 0, 0, 255};

} // namespace

void paintBars(media::PixelBuffer& buffer, std::int64_t index) {
    // Whole-number division: frame 29 gives 0, 30 gives 1 and 60 gives 2.
    const auto second = index / 30;
    const auto colour = second == 0 ? red : second == 1 ? green : blue;
    fill(buffer, [&](int) { return colour; });
}

void paintSplit(media::PixelBuffer& buffer, std::int64_t) {
    // With an odd width the middle column is blue.
    const int half = buffer.width / 2;
    fill(buffer, [&](int x) { return x < half ? red : blue; });
}

void write(const fs::path& path, std::int64_t frames, QSize size, const Paint& paint) {
    std::error_code removed;
    fs::remove(path, removed); // nothing there is no error
    if (removed)
        throw fromSystem(removed);

    media::MovieWriter::Settings settings;
    settings.width = size.width();
    settings.height = size.height();
    // One tick is one frame, so the frame index passed to append() serves as its time: index 45 is
    // shown at 1.5 s.
    settings.timeBase = {1, 30};
    settings.frameRate = {30, 1};
    settings.fileType = media::FileType::quickTimeMovie;
    auto writer = media::MovieWriter::make(path.string(), settings);
    if (!writer)
        throw fromMedia(writer.error());
    // Frames go in as fast as the encoder takes them; the writer only names the file once it is finished.
    for (std::int64_t index = 0; index < frames; ++index) {
        auto buffer = (*writer)->makeBuffer();
        // Checked before painting, because fill() would pass over an empty buffer silently.
        if (buffer.bytes.empty())
            throw Failure("no frame buffer");
        paint(buffer, index);
        if (auto appended = (*writer)->append(buffer, index); !appended)
            throw Failure(detail(fromMedia(appended.error())));
    }
    if (auto finished = (*writer)->finish(); !finished)
        throw fromMedia(finished.error());
}

std::string clockwiseFailure(const Colour& top, const Colour& bottom) {
    return "clockwise turn: top " + text(top) + ", bottom " + text(bottom) +
           ". Expected red on top and blue below.";
}

void expectClockwise(const fs::path& path, const Sampler& probe) {
    // The probes sit on the middle column, halfway into the upper and lower halves. A turn the
    // other way shows blue on top, and an unturned picture has one colour at both points, so
    // either fails.
    const auto top = probe(path, 0.1, 0.5, 0.25);
    const auto bottom = probe(path, 0.1, 0.5, 0.75);
    if (!isRed(top) || !isBlue(bottom))
        throw Failure(clockwiseFailure(top, bottom));
}

std::int64_t loadDuration(const fs::path& path) {
    auto asset = media::Asset::load(path.string());
    if (!asset)
        throw fromMedia(asset.error());
    return (*asset)->duration().value_or(0);
}

void writeChapters(const std::vector<VantrelKit::Mark>& marks, std::int64_t duration, const fs::path& path) {
    if (auto written = Chapters::writeNow(marks, duration, path); !written)
        throw fromChapters(written.error());
}

void place(const fs::path& partial, const fs::path& destination) {
    // Other exceptions than FileError pass through unchanged.
    try {
        OutFile::place(partial, destination);
    } catch (const FileError& error) {
        throw fromFile(error);
    }
}

bool same(const fs::path& a, const fs::path& b) {
    return OutFile::same(a, b);
}

bool hasPicture(EditTool tool) {
    return Icons::glyph(symbol(tool)).has_value();
}

} // namespace vantrel::SelfTest
