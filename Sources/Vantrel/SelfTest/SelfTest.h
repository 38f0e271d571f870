// `halvorin --self-test`: proves the movie pipeline on movies it makes itself, without a window, and reports
// in one line.
#pragma once

#include <Vantrel/Look/EditTool.h>
#include <Vantrel/SelfTest/SelfTestTools.h>

#include <Media/EncodeMux.h>
#include <Media/ExportSession.h>
#include <VantrelKit/Reel.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::SelfTest {

// The services the scenario drives. real() is the application's own; a test puts a broken one in its place
// to see the run catch it. Every operation throws Error.
struct Road {
    // Builds the reel with the composer and exports it at the highest quality into `path`.
    std::function<void(const VantrelKit::Reel&, const std::filesystem::path&, media::FileType)> exportMovie;
    std::function<void(const std::vector<VantrelKit::Mark>&, std::int64_t duration,
                       const std::filesystem::path&)>
        writeChapters;
    std::function<void(const std::filesystem::path& partial, const std::filesystem::path& destination)> place;
    std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> same;
    Sampler sample;
    // Whether the command's symbol has a picture to draw.
    std::function<bool(EditTool)> hasPicture;

    static Road real();
};

// Builds the reel with the composer and exports it with the preset; a session that does not complete fails
// with its status and error. Throws Error.
void export_(const VantrelKit::Reel& reel, const std::filesystem::path& path, media::Preset preset,
             media::FileType fileType);

// What a chapter reader finds in a movie, enough to say why a chapter is missing.
struct ChapterFacts {
    std::vector<std::string> titles;
    std::vector<std::string> locales;
    std::vector<std::string> associations; // of the first picture track
    int metadataTracks = 0;
    int textTracks = 0;
};
// Throws Error when the movie cannot be read.
ChapterFacts readChapters(const std::filesystem::path& path);
// "the marker was not written as a chapter (titles [], locales ["eng"], ...)"
std::string missingChapterFailure(const ChapterFacts& facts);

// The scenario, in a new folder "vantrel-self-test-<UUID>" inside `temporary`. Throws Error at the first
// failed check. The folder is removed on every way out once it was made.
void go(const Road& road, const std::filesystem::path& temporary);

// Runs the body on a thread of its own and waits for it; rethrows what it threw.
void wait(const std::function<void()>& body);

// Prints "Halvorin self-test ok" on `out` and returns 0, or one line "Halvorin self-test failed: " + the
// reason on `err` and returns 1. FFmpeg's and Qt's own logging are silent meanwhile.
int run(const Road& road, const std::filesystem::path& temporary, std::FILE* out, std::FILE* err);
// The same with the real road, in the system's temporary folder, on standard output and error.
int run();

} // namespace vantrel::SelfTest
