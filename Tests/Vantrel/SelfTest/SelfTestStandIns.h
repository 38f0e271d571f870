// Helpers for the self-test's tests: the ffmpeg command as an independent reader of the movies it writes,
// and folders of each test's own.
#pragma once

#include <Vantrel/SelfTest/SelfTest.h>
#include <Vantrel/Services/OutFile.h>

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

// The application's own export at the highest quality, as the scenario calls it.
inline void exportMovie(const VantrelKit::Reel& reel, const fs::path& path, media::FileType type) {
    vantrel::SelfTest::export_(reel, path, media::Preset::highestQuality, type);
}

// Every frame of a movie's picture as the ffmpeg command decodes it, in RGB.
struct Frame {
    int width = 0;
    int height = 0;
    std::string rgb;
    Colour at(int x, int y) const {
        const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (std::size_t(y) * width + x) * 3;
        return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
    }
};

inline std::vector<Frame> framesWithCommand(const fs::path& path) {
    const auto size = testsupport::ffprobe(
        path, {"-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0"});
    int width = 0, height = 0;
    if (std::sscanf(size.c_str(), "%d,%d", &width, &height) != 2 || width <= 0 || height <= 0)
        return {};
    auto result = testsupport::run("ffmpeg", {"-nostdin", "-v", "error", "-i", path.string(), "-pix_fmt",
                                              "rgb24", "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto bytes = std::size_t(width) * std::size_t(height) * 3;
    std::vector<Frame> frames;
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
    return vantrel::SelfTest::text(c);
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
