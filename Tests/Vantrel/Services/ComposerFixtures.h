// Small generated movies and reels for the composer's tests.
#pragma once

#include <Vantrel/Services/Composer.h>

#include <Media/Renderer.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace composerfixtures {

using namespace vantrel;
using VantrelKit::Media;
using VantrelKit::Piece;
using VantrelKit::Reel;
using VantrelKit::Uuid;

inline constexpr std::int64_t second = 1'000'000;

// 64 × 48 at 10 frames a second for 2 s, with sound; frame n is grey of luma 16 + 10·n, losslessly coded.
inline std::string indexMovie() {
    return testsupport::makeMovie(
               "index.mp4", {"-f", "lavfi", "-i",
                             "color=c=black:s=64x48:r=10:d=2,format=yuv420p,geq=lum='16+10*N':cb=128:cr=128",
                             "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "libx264", "-qp",
                             "0", "-g", "5", "-bf", "2", "-c:a", "aac", "-shortest"})
        .string();
}

// 64 × 48, the left half white and the right half black, no sound.
inline std::string halvesMovie() {
    return testsupport::makeMovie("halves.mp4", {"-f", "lavfi", "-i",
                                                 "color=c=black:s=64x48:r=10:d=1,format=yuv420p,"
                                                 "geq=lum='if(lt(X,32),235,16)':cb=128:cr=128",
                                                 "-c:v", "libx264", "-qp", "0"})
        .string();
}

// The halves movie recorded as a phone does: a display matrix that turns it a quarter clockwise.
inline std::string portraitMovie() {
    return testsupport::makeMovie("portrait.mp4",
                                  {"-i", halvesMovie(), "-c", "copy", "-metadata:s:v", "rotate=270"})
        .string();
}

// 32 × 24 mid grey, no sound.
inline std::string smallMovie() {
    return testsupport::makeMovie("small.mp4", {"-f", "lavfi", "-i", "color=c=gray:s=32x24:r=25:d=1", "-c:v",
                                                "libx264", "-pix_fmt", "yuv420p"})
        .string();
}

inline std::string soundOnly() {
    return testsupport::makeMovie("sound.m4a",
                                  {"-f", "lavfi", "-i", "sine=frequency=220:duration=1", "-c:a", "aac"})
        .string();
}

struct Source {
    std::string path;
    std::int64_t start, source, timeline;
};

inline Reel reelOf(const std::vector<Source>& sources) {
    Reel reel;
    for (const auto& s : sources) {
        Uuid id = Uuid::random();
        reel.media.push_back(Media{id, s.path, {}});
        reel.pieces.push_back(Piece{Uuid::random(), id, s.start, s.source, s.timeline});
    }
    return reel;
}

inline BuiltMovie built(const Reel& reel, std::optional<QSize> shortTarget = std::nullopt) {
    auto result = Composer::buildNow(reel, shortTarget);
    if (!result) {
        ADD_FAILURE() << result.error().errorDescription();
        return {};
    }
    return result.value();
}

// Luma of the rendered picture at (x, y) and time t.
inline int luma(media::Renderer& renderer, std::int64_t t, int x, int y) {
    auto frame = renderer.picture(t);
    if (!frame) {
        ADD_FAILURE() << frame.error().text;
        return -1;
    }
    return (*frame)->data[0][y * (*frame)->linesize[0] + x];
}

inline int frameIndex(int y) {
    return static_cast<int>(std::lround((y - 16) / 10.0));
}

// Reels of the index movie, with the source frame each chosen timeline time must show.
struct TimelineCase {
    const char* label;
    std::vector<Source> pieces;
    std::int64_t duration;
    std::vector<std::pair<std::int64_t, int>> frames; // timeline time → source frame
};

inline std::vector<TimelineCase> timelineCases(const std::string& movie) {
    return {
        {"whole", {{movie, 0, 2 * second, 2 * second}}, 2 * second, {{0, 0}, {950'000, 9}, {1'999'999, 19}}},
        {"two cuts back to back",
         {{movie, 500'000, 500'000, 500'000}, {movie, 1'500'000, 300'000, 300'000}},
         800'000,
         {{0, 5}, {490'000, 9}, {500'000, 15}, {750'000, 17}}},
        {"stretched to twice its length",
         {{movie, 0, second, 2 * second}},
         2 * second,
         {{0, 0}, {second, 5}, {1'900'000, 9}}},
        {"squeezed to half", {{movie, second, second, 500'000}}, 500'000, {{0, 10}, {250'000, 15}}},
        {"empty pieces leave no gap",
         {{movie, 0, 0, second}, {movie, 0, second, 0}, {movie, 1'200'000, 200'000, 200'000}},
         200'000,
         {{0, 12}, {100'000, 13}}},
    };
}

} // namespace composerfixtures
