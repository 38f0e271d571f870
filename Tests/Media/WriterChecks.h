// Checks on written movies through the ffmpeg and ffprobe commands, shared by the writer and export tests.
#pragma once

#include "../Support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace writerchecks {

// `key=value` lines of ffprobe about one stream ("v:0", "a:0"), frames counted by decoding.
inline std::map<std::string, std::string> streamFacts(const std::filesystem::path& movie,
                                                      const std::string& stream) {
    auto text = testsupport::ffprobe(
        movie, {"-select_streams", stream, "-count_frames", "-show_entries",
                "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_read_frames,pix_fmt,profile,"
                "sample_rate,channels:stream_side_data=rotation",
                "-of", "default=nw=1"});
    std::map<std::string, std::string> facts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (auto eq = line.find('='); eq != std::string::npos)
            facts.emplace(line.substr(0, eq), line.substr(eq + 1));
    return facts;
}

// Everything the export checks look at, from one ffprobe run: "v:codec_name", "a:sample_rate",
// "format:duration", "format:major_brand" and so on (first picture and first sound stream).
inline std::map<std::string, std::string> movieFacts(const std::filesystem::path& movie) {
    auto text = testsupport::ffprobe(
        movie, {"-count_frames", "-show_entries",
                "stream=codec_type,codec_name,codec_tag_string,width,height,r_frame_rate,nb_read_frames,"
                "sample_rate,channels:format=duration:format_tags=major_brand",
                "-of", "compact"});
    std::map<std::string, std::string> facts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::pair<std::string, std::string>> fields;
        std::istringstream parts(line);
        std::string section;
        std::getline(parts, section, '|');
        std::string prefix = "format:";
        for (std::string field; std::getline(parts, field, '|');) {
            auto eq = field.find('=');
            if (eq == std::string::npos)
                continue;
            auto key = field.substr(0, eq), value = field.substr(eq + 1);
            if (key.starts_with("tag:"))
                key = key.substr(4);
            if (key == "codec_type")
                prefix = value == "video" ? "v:" : value == "audio" ? "a:" : "other:";
            fields.emplace_back(key, value);
        }
        for (const auto& [key, value] : fields)
            facts.emplace(prefix + key, value);
    }
    return facts;
}

inline double duration(const std::filesystem::path& movie) {
    return std::stod(testsupport::ffprobe(movie, {"-show_entries", "format=duration", "-of", "csv=p=0"}));
}

// The file's major brand: "qt  " for a QuickTime movie, "isom" for MPEG-4.
inline std::string brand(const std::filesystem::path& movie) {
    auto text = testsupport::ffprobe(movie, {"-show_entries", "format_tags=major_brand", "-of", "csv=p=0"});
    return text.substr(0, text.find('\n'));
}

// The MD5 of every decoded picture, in presentation order, as the ffmpeg command decodes the file: each once,
// as it comes, never doubled or dropped to keep a rate (a varying rate would lose some).
inline std::vector<std::string> frameHashes(const std::filesystem::path& movie) {
    auto result = testsupport::run("ffmpeg", {"-nostdin", "-v", "error", "-i", movie.string(), "-map",
                                              "0:v:0", "-fps_mode", "passthrough", "-f", "framemd5", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> hashes;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

// Presentation times of the picture's frames, in asset time (µs from the movie's first instant, `origin` on
// the file's own clock).
inline std::vector<std::int64_t> frameTimes(const std::filesystem::path& movie, std::int64_t origin) {
    auto text = testsupport::ffprobe(
        movie, {"-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0"});
    std::vector<std::int64_t> times;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find(','));
        if (!line.empty() && line != "N/A")
            times.push_back(std::int64_t(std::llround(std::stod(line) * 1e6)) - origin);
    }
    return times;
}

// The number each picture of a two-digit counting movie (testsupport::CountingMovie) of this size shows, in
// presentation order, every picture once.
inline std::vector<int> frameNumbers(const std::filesystem::path& movie, int width, int height) {
    auto result =
        testsupport::run("ffmpeg", {"-nostdin", "-v", "error", "-i", movie.string(), "-map", "0:v:0",
                                    "-vsync", "0", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::size_t size = std::size_t(width) * height * 3 / 2;
    std::vector<int> numbers;
    for (std::size_t from = 0; from + size <= result.out.size(); from += size) {
        // The lumas of the two halves below the white corner.
        const auto* luma = reinterpret_cast<const std::uint8_t*>(result.out.data() + from);
        const auto row = std::ptrdiff_t(3 * height / 4) * width;
        numbers.push_back(testsupport::twoDigitIndex(luma[row + width / 4], luma[row + 3 * width / 4]));
    }
    return numbers;
}

// The colour of one pixel of picture `frame` (counted from 0), as 8-bit RGB.
inline std::array<int, 3> pixel(const std::filesystem::path& movie, int frame, int x, int y, int width) {
    auto result = testsupport::run("ffmpeg", {"-nostdin", "-v", "error", "-i", movie.string(), "-vf",
                                              "select=eq(n\\," + std::to_string(frame) + ")", "-vsync", "0",
                                              "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    if (result.out.size() < at + 3)
        return {-1, -1, -1};
    return {std::uint8_t(result.out[at]), std::uint8_t(result.out[at + 1]), std::uint8_t(result.out[at + 2])};
}

struct ReadChapter {
    double start = 0;
    double end = 0;
    std::string title;
};

inline std::vector<ReadChapter> chapters(const std::filesystem::path& movie) {
    auto text = testsupport::ffprobe(
        movie, {"-show_entries", "chapter=start_time,end_time:chapter_tags=title", "-of", "csv=p=0"});
    std::vector<ReadChapter> result;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        ReadChapter c;
        std::string start, end;
        std::getline(fields, start, ',');
        std::getline(fields, end, ',');
        std::getline(fields, c.title);
        c.start = std::stod(start);
        c.end = std::stod(end);
        result.push_back(c);
    }
    return result;
}

} // namespace writerchecks
