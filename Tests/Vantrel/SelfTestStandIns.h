// A road for the self-test whose export and probe are the ffmpeg command, the rest the application's own: it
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

inline std::string seconds(std::int64_t micros) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", double(micros) / 1e6);
    return text;
}

inline void commandOrThrow(const std::vector<std::string>& arguments, const std::string& program = "ffmpeg") {
    auto result = testsupport::run(program, arguments);
    if (result.status != 0)
        throw Error("ffmpeg", result.status, result.err.empty() ? "ffmpeg failed" : result.err);
}

// Each piece re-encoded from its source range, joined, turned clockwise per quarter turn.
inline void exportWithCommand(const VantrelKit::Reel& reel, const fs::path& path, media::FileType type) {
    if (reel.pieces.empty())
        throw Error("Halvorin.Player", 3, "There is nothing to export.");
    std::vector<std::string> arguments{"-y", "-nostdin", "-v", "error"};
    std::string graph;
    int inputs = 0;
    for (const auto& piece : reel.pieces) {
        for (const auto& media : reel.media)
            if (media.id == piece.media) {
                arguments.insert(arguments.end(), {"-ss", seconds(piece.sourceStart), "-t",
                                                   seconds(piece.sourceDuration), "-i", media.path});
                graph += "[" + std::to_string(inputs++) + ":v]";
            }
    }
    graph += "concat=n=" + std::to_string(inputs) + ":v=1:a=0";
    for (auto turns = ((reel.quarterTurns % 4) + 4) % 4; turns > 0; --turns)
        graph += ",transpose=clock";
    graph += "[v]";
    arguments.insert(arguments.end(), {"-filter_complex", graph, "-map", "[v]", "-c:v", "libx264", "-pix_fmt",
                                       "yuv420p", "-f", media::muxerName(type), path.string()});
    commandOrThrow(arguments);
}

// The frame shown at `at`, one pixel of it, through the ffmpeg command.
inline Colour sampleWithCommand(const fs::path& path, double at, double x, double y) {
    const auto size = testsupport::ffprobe(
        path, {"-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0"});
    int width = 0, height = 0;
    if (std::sscanf(size.c_str(), "%d,%d", &width, &height) != 2)
        throw Error("ffprobe", 1, "no size");
    const int column = vantrel::SelfTest::probeIndex(x, width);
    const int row = vantrel::SelfTest::probeIndex(y, height);
    char filter[160];
    std::snprintf(filter, sizeof filter, "select='lte(t\\,%g)',format=rgb24,crop=1:1:%d:%d", at, column, row);
    auto result = testsupport::run("ffmpeg", {"-nostdin", "-v", "error", "-i", path.string(), "-vf", filter,
                                              "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
    if (result.status != 0 || result.out.size() < 3)
        throw vantrel::SelfTest::Failure("no pixel");
    const auto* rgb = reinterpret_cast<const unsigned char*>(result.out.data() + result.out.size() - 3);
    return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0};
}

inline vantrel::SelfTest::Road standInRoad() {
    vantrel::SelfTest::Road road;
    road.exportMovie = exportWithCommand;
    road.writeChapters = vantrel::SelfTest::writeChapters;
    road.place = vantrel::SelfTest::place;
    road.same = vantrel::SelfTest::same;
    road.sample = sampleWithCommand;
    road.hasPicture = vantrel::SelfTest::hasPicture;
    return road;
}

// A temporary folder of the test's own, so that leftovers of one run are seen.
inline fs::path temporaryFolder(const std::string& name) {
    auto path = testsupport::scratchDir() / ("selftest-" + name);
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

inline std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace selftesting
