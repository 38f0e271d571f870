/*
 * Runs the self-test against a Road, a set of replaceable services, and checks what a caller would
 * see: exit status, the two streams and what stays in the temporary folder. Most cases come from
 * one table, in which a row overwrites one service of a fresh real road and names the text the run
 * must end with. The parameterised test takes a row by its index, so table, test count and test
 * names grow together. The last tests cover line breaks in an error and the thread on which wait()
 * runs its body.
 */
#include <Vantrel/SelfTest/SelfTest.h>

#include "SelfTestStandIns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace vantrel::SelfTest;
namespace fs = std::filesystem;

namespace {

// The status starts at -1, which is neither the 0 of a good run nor the 1 of a failed one.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// run() with its two streams caught.
Outcome runCaught(const Road& road, const fs::path& temporary) {
    Outcome outcome;
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0, errSize = 0;
    // The stream allocates and grows the buffer itself; pointer and size are only dependable after
    // a flush or a close.
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    outcome.status = run(road, temporary, out, err);
    // Closing must come before the copies below, since it brings outText, errText and both sizes
    // up to date.
    std::fclose(out);
    std::fclose(err);
    // Copying by size rather than up to the first zero byte keeps whatever was printed, and gives
    // an empty string for a silent stream.
    outcome.out.assign(outText, outSize);
    outcome.err.assign(errText, errSize);
    // The buffers outlive their streams and belong to the caller, so they are freed once the
    // strings hold copies.
    std::free(outText);
    std::free(errText);
    return outcome;
}

// The newline is part of the expected text: a failed run must print one finished line.
std::string failureLine(const std::string& text) {
    return "Halvorin self-test failed: " + text + "\n";
}

} // namespace

TEST(SelfTestRun, PassesOnASoundRoadAndLeavesNothingBehind) {
    const auto temporary = selftesting::temporaryFolder("run-ok");
    const auto outcome = runCaught(Road::real(), temporary);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "Halvorin self-test ok\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(selftesting::leftovers(temporary).empty());
}

TEST(SelfTestRun, AScratchFolderThatCannotBeMadeGivesTheFileSystemsWords) {
    const auto temporary = selftesting::temporaryFolder("run-no-folder");
    const auto notAFolder = temporary / "file";
    // The temporary stream is closed at the end of this statement, so the file exists before run()
    // tries to make a folder beneath it.
    std::ofstream(notAFolder) << "x";
    const auto outcome = runCaught(Road::real(), notAFolder);
    EXPECT_EQ(outcome.out, "");
    // The system's sentence stands alone here, without a domain or code in front.
    EXPECT_EQ(outcome.err, failureLine("Not a directory"));
    EXPECT_EQ(outcome.status, 1);
    // The file in the way must survive, and nothing may appear beside it.
    EXPECT_EQ(selftesting::leftovers(temporary), std::vector<std::string>{"file"});
}

// One broken service at a time: the run stops at the right step with the right text, and removes its folder.
namespace {

using VantrelKit::Reel;

// A row changes the road in place through breakIt. A prefix is used where the text goes on with
// decoded colour values, which depend on the encoder.
struct Broken {
    const char* name;
    std::function<void(Road&)> breakIt;
    std::string text; // the whole reason, or its start when `prefixOnly`
    bool prefixOnly = false;
};

// Shared by the first two rows, which expect different texts from it: with domain and code when
// the cut is exported, the bare sentence when the partial file is written.
const Error exportError("FFmpeg", -5, "cut.mp4 could not be written: I/O error.");

// The index of a row is its test parameter and part of its folder name. The lambdas capture
// nothing, as they must outlive no local and exportError is static.
const Broken brokenServices[] = {
    {"export fails in step 4",
     [](Road& r) {
         r.exportMovie = [](const Reel&, const fs::path&, media::FileType) { throw exportError; };
     },
     "exporting the cut: FFmpeg -5: cut.mp4 could not be written: I/O error."},
    {"export fails only into the partial file",
     [](Road& r) {
         // Searching backwards from position 0 can match only at the start, so this is a "begins
         // with" test. Exports to other names still work, which lets the run get past the cut and
         // fail at the hidden file.
         r.exportMovie = [](const Reel& reel, const fs::path& path, media::FileType type) {
             if (path.filename().string().rfind(".halvorin-", 0) == 0)
                 throw exportError;
             selftesting::exportMovie(reel, path, type);
         };
     },
     "cut.mp4 could not be written: I/O error."},
    {"the cut keeps the whole movie",
     [](Road& r) {
         r.exportMovie = [](const Reel& reel, const fs::path& path, media::FileType type) {
             // Opening the same file again for 3'000'000 microseconds gives a reel without the
             // edit, so the export lasts 3.0 seconds instead of about 2.
             auto whole = Reel::opened(reel.media.front().path, 3'000'000);
             selftesting::exportMovie(whole, path, type);
         };
     },
     "cut movie is 3.0s, expected about 2"},
    {"the cut drops the first second instead",
     [](Road& r) {
         r.exportMovie = [](const Reel& reel, const fs::path& path, media::FileType type) {
             // Seconds 1 to 3 remain. The length is still two seconds, so a length check can't
             // notice the mistake and a frame's colour has to.
             const auto wrong = Reel::opened(reel.media.front().path, 3'000'000).removing(0, 1'000'000);
             selftesting::exportMovie(*wrong, path, type);
         };
     },
     "the first second stayed: centre is (", true},
    {"the cut drops the last second instead",
     [](Road& r) {
         // Seconds 0 to 2 remain, again the right length with the wrong content.
         r.exportMovie = [](const Reel& reel, const fs::path& path, media::FileType type) {
             const auto wrong =
                 Reel::opened(reel.media.front().path, 3'000'000).removing(2'000'000, 3'000'000);
             selftesting::exportMovie(*wrong, path, type);
         };
     },
     "the middle second was removed: centre is (", true},
    {"the composer ignores quarter turns",
     [](Road& r) {
         r.exportMovie = [](const Reel& reel, const fs::path& path, media::FileType type) {
             // The reel is const, so the turn is cleared on a copy. A reel without a turn exports
             // as before, which leaves the earlier steps working.
             auto flat = reel;
             flat.quarterTurns = 0;
             selftesting::exportMovie(flat, path, type);
         };
     },
     "clockwise turn: top (", true},
    {"the composer turns the other way",
     [](Road& r) {
         r.exportMovie = [](const Reel& reel, const fs::path& path, media::FileType type) {
             auto back = reel;
             // One clockwise turn becomes -1, a counter-clockwise one, while 0 stays 0 and
             // unturned exports are unaffected.
             back.quarterTurns = -reel.quarterTurns;
             selftesting::exportMovie(back, path, type);
         };
     },
     "clockwise turn: top (", true},
    {"the chapter writer writes nothing",
     [](Road& r) { r.writeChapters = [](const auto&, std::int64_t, const fs::path&) {}; },
     "the marker was not written as a chapter (titles [], locales [], associations [], metadata tracks "
     "0, "
     "text tracks 0)"},
    {"the chapter writer fails",
     [](Road& r) {
         r.writeChapters = [](const auto&, std::int64_t, const fs::path&) {
             throw Error("Halvorin.Chapters", 1, "the movie has no picture to attach chapters to");
         };
     },
     "exporting the chapter: Halvorin.Chapters 1: the movie has no picture to attach chapters to"},
    {"placing a file that was never written succeeds",
     [](Road& r) {
         // The error_code overload of rename doesn't throw, so a missing partial file looks like a
         // success to the caller.
         r.place = [](const fs::path& partial, const fs::path& destination) {
             std::error_code ignored;
             fs::rename(partial, destination, ignored);
         };
     },
     "a movie that was never written disturbed the older file"},
    {"placing removes the destination first",
     [](Road& r) {
         // The destination is gone before the partial file is looked for, so the expected error
         // arrives too late to keep the older file.
         r.place = [](const fs::path& partial, const fs::path& destination) {
             fs::remove(destination);
             if (!fs::exists(partial))
                 throw Error("POSIX", 2, "No such file or directory");
             fs::rename(partial, destination);
         };
     },
     "No such file or directory"},
    {"writing touches the older file",
     [](Road& r) {
         // The real export comes first, so the partial file is good; then older.mp4 beside it is
         // truncated and rewritten.
         r.exportMovie = [](const Reel& reel, const fs::path& path, media::FileType type) {
             selftesting::exportMovie(reel, path, type);
             if (path.filename().string().rfind(".halvorin-", 0) == 0)
                 std::ofstream(path.parent_path() / "older.mp4") << "newer";
         };
     },
     "writing touched the older file"},
    {"placing copies and keeps the hidden file",
     [](Road& r) {
         // The missing-file error is kept, so the step that places an unwritten file still passes.
         // The copy then leaves the partial file behind.
         r.place = [](const fs::path& partial, const fs::path& destination) {
             if (!fs::exists(partial))
                 throw Error("POSIX", 2, "No such file or directory");
             fs::copy_file(partial, destination, fs::copy_options::overwrite_existing);
         };
     },
     "the hidden file stayed"},
    {"the same-file check compares paths only",
     [](Road& r) { r.same = [](const fs::path& a, const fs::path& b) { return a == b; }; },
     "the same-file check is wrong"},
    {"the same-file check says yes to everything",
     [](Road& r) { r.same = [](const fs::path&, const fs::path&) { return true; }; },
     "the same-file check is wrong"},
    {"the first command has no picture",
     [](Road& r) { r.hasPicture = [](vantrel::EditTool) { return false; }; }, "Cut has no picture"},
    {"a later command has no picture",
     [](Road& r) { r.hasPicture = [](vantrel::EditTool t) { return t != vantrel::EditTool::flipV; }; },
     "Flip Vertical has no picture"},
    {"the probe finds no pixel",
     [](Road& r) {
         // The return type is spelled out because a body that only throws would be deduced as
         // void.
         r.sample = [](const fs::path&, double, double, double) -> Colour { throw Failure("no pixel"); };
     },
     "no pixel"},
};

class SelfTestBroken : public testing::TestWithParam<int> {};

} // namespace

TEST_P(SelfTestBroken, EndsTheRunWithItsOwnText) {
    const auto& c = brokenServices[GetParam()];
    // The index in the name gives each row its own folder, so leftovers can't come from another
    // row.
    const auto temporary = selftesting::temporaryFolder("broken-" + std::to_string(GetParam()));
    auto road = Road::real();
    c.breakIt(road);
    const auto outcome = runCaught(road, temporary);
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_EQ(outcome.out, "") << c.name;
    const auto line = failureLine(c.text);
    // failureLine() ends in a newline, which is cut off for a prefix because the real line
    // continues after it.
    if (c.prefixOnly)
        EXPECT_EQ(outcome.err.rfind(line.substr(0, line.size() - 1), 0), 0u) << c.name << ": " << outcome.err;
    else
        EXPECT_EQ(outcome.err, line) << c.name;
    // Counted separately because the prefix comparison says nothing about how the line ends.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << c.name;
    EXPECT_TRUE(selftesting::leftovers(temporary).empty()) << c.name;
}

// The range excludes its end, so the parameters are exactly the valid indexes of the table.
INSTANTIATE_TEST_SUITE_P(Services, SelfTestBroken, testing::Range(0, int(std::size(brokenServices))),
                         [](const testing::TestParamInfo<int>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // names must differ: "no pixel" would become "no_pixel". The cast is
                             // needed because isalnum is undefined for negative char values.
                             std::string name;
                             for (const char* p = brokenServices[info.param].name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(SelfTestRun, AnErrorWithLineBreaksStillMakesOneLine) {
    const auto temporary = selftesting::temporaryFolder("run-lines");
    auto road = Road::real();
    road.exportMovie = [](const VantrelKit::Reel&, const fs::path&, media::FileType) {
        throw Error("ffmpeg", 1, "first\nsecond");
    };
    const auto outcome = runCaught(road, temporary);
    // The line break inside the description becomes a space, so the report remains a single line.
    EXPECT_EQ(outcome.err, failureLine("exporting the cut: ffmpeg 1: first second"));
}

TEST(SelfTestRun, WaitRethrowsWhatTheBodyThrewAndRunsItOffTheCallingThread) {
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    // ranOn is written on another thread and read right after, so wait() must not return before
    // the body has finished.
    wait([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_NE(ranOn, caller);
    try {
        // The exception has to cross from the other thread to this one with its description
        // intact.
        wait([] { throw Failure("the hidden file stayed"); });
        ADD_FAILURE() << "nothing was thrown";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "the hidden file stayed");
    }
}
