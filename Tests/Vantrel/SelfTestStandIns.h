// A road for the self-test whose export is the ffmpeg command and the rest the application's own: it
// lets the scenario run end to end in tests, and lets a test break one service at a time.
#pragma once

#include <Vantrel/OutFile.h>
#include <Vantrel/SelfTest.h>

#include <Media/MovieWriter.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QUuid>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace selftesting {

namespace fs = std::filesystem;
using vantrel::SelfTest::Colour;
using vantrel::SelfTest::Error;

// Six decimals keep a whole microsecond: 1'500'000 becomes "1.500000". The 32 characters hold even
// the largest 64-bit value.
inline std::string seconds(std::int64_t micros) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", double(micros) / 1e6);
    return text;
}

// Turns a non-zero exit status into an Error whose code is that status and whose sentence is what
// the program printed, or a fixed text if it printed nothing.
inline void commandOrThrow(const std::vector<std::string>& arguments, const std::string& program = "ffmpeg") {
    auto result = testsupport::run(program, arguments);
    if (result.status != 0)
        throw Error("ffmpeg", result.status, result.err.empty() ? "ffmpeg failed" : result.err);
}

// Each piece re-encoded from its source range, joined, turned clockwise per quarter turn.
inline void exportWithCommand(const VantrelKit::Reel& reel, const fs::path& path, media::FileType type) {
    // Checked first because the graph would otherwise ask concat for zero inputs.
    if (reel.pieces.empty())
        throw Error("Halvorin.Player", 3, "There is nothing to export.");
    std::vector<std::string> arguments{"-y", "-nostdin", "-v", "error"};
    std::string graph;
    int inputs = 0;
    for (const auto& piece : reel.pieces) {
        for (const auto& media : reel.media)
            if (media.id == piece.media) {
                // Placed before -i, -ss and -t limit the input they precede, so each one delivers
                // just its piece's source range.
                arguments.insert(arguments.end(), {"-ss", seconds(piece.sourceStart), "-t",
                                                   seconds(piece.sourceDuration), "-i", media.path});
                // The label number is the position of the -i argument, so the counter must rise
                // once per input added.
                graph += "[" + std::to_string(inputs++) + ":v]";
            }
    }
    // The count is taken from the inputs added and so matches the labels. Two pieces give
    // "[0:v][1:v]concat=n=2:v=1:a=0[v]".
    graph += "concat=n=" + std::to_string(inputs) + ":v=1:a=0";
    // Brings negative and large turns into 0 to 3, since the remainder of a negative number is
    // negative in C++: -1 becomes 3 clockwise turns and 5 becomes 1.
    for (auto turns = ((reel.quarterTurns % 4) + 4) % 4; turns > 0; --turns)
        graph += ",transpose=clock";
    graph += "[v]";
    arguments.insert(arguments.end(), {"-filter_complex", graph, "-map", "[v]", "-c:v", "libx264", "-pix_fmt",
                                       "yuv420p", "-f", media::muxerName(type), path.string()});
    commandOrThrow(arguments);
}

// Every frame of a movie's picture as the ffmpeg command decodes it, in RGB.
struct Frame {
    int width = 0;
    int height = 0;
    std::string rgb;
    Colour at(int x, int y) const {
        // Pixels lie row by row, three bytes each. x and y must be inside the picture, as nothing
        // checks them here. The unsigned type keeps bytes above 127 from turning negative.
        const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (std::size_t(y) * width + x) * 3;
        return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
    }
};

inline std::vector<Frame> framesWithCommand(const fs::path& path) {
    const auto size = testsupport::ffprobe(
        path, {"-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0"});
    int width = 0, height = 0;
    // Also protects the loop below: a zero width or height would make the step zero and the loop
    // endless.
    if (std::sscanf(size.c_str(), "%d,%d", &width, &height) != 2 || width <= 0 || height <= 0)
        return {};
    auto result = testsupport::run("ffmpeg", {"-nostdin", "-v", "error", "-i", path.string(), "-pix_fmt",
                                              "rgb24", "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto bytes = std::size_t(width) * std::size_t(height) * 3;
    std::vector<Frame> frames;
    // Bytes at the end that don't fill a whole frame are dropped.
    for (std::size_t at = 0; at + bytes <= result.out.size(); at += bytes)
        frames.push_back({width, height, result.out.substr(at, bytes)});
    return frames;
}

inline std::string colourName(const Colour& c) {
    if (vantrel::SelfTest::isRed(c))
        return "red";
    if (vantrel::SelfTest::isBlue(c))
        return "blue";
    if (c.green > 0.55 && c.green > c.red + 0.25 && c.green > c.blue + 0.25)
        return "green";
    // A colour without a name comes back as its numbers, so a failed comparison shows what was
    // really decoded.
    return vantrel::SelfTest::text(c);
}

// Fills the road's fields one by one; a test can then overwrite a field on its own copy.
inline vantrel::SelfTest::Road standInRoad() {
    vantrel::SelfTest::Road road;
    road.exportMovie = exportWithCommand;
    road.writeChapters = vantrel::SelfTest::writeChapters;
    road.place = vantrel::SelfTest::place;
    road.same = vantrel::SelfTest::same;
    road.sample = vantrel::SelfTest::sample;
    road.hasPicture = vantrel::SelfTest::hasPicture;
    return road;
}

// A temporary folder of the test's own, so that leftovers of one run are seen.
inline fs::path temporaryFolder(const std::string& name) {
    auto path = testsupport::scratchDir() / ("selftest-" + name);
    // Clearing before creating removes what an earlier run left under the same name.
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

// Lists direct entries, hidden ones included, in no fixed order, so comparing several names needs
// sorting first.
inline std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace selftesting
