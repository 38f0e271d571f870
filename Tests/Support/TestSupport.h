// Helpers for tests: a scratch folder, and the ffmpeg/ffprobe commands to make and check real movies.
#pragma once

#include <QString>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace testsupport {

// One second in microseconds, the unit of every time in the program.
inline constexpr std::int64_t second = 1'000'000;

// A folder of this test process, removed when the process ends.
std::filesystem::path scratchDir();
// A new, empty folder under scratchDir(), named after `label` and a count so that no two calls share one.
std::filesystem::path freshDir(const std::string& label);
// The same, as the text path Qt takes.
QString freshFolder(const std::string& label);

// While it lives, writes past `bytes` in any file of this process fail with EFBIG, as they would on a full
// disk, and the signal that would end the process is ignored.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &signal_);
        getrlimit(RLIMIT_FSIZE, &before_);
        rlimit small = before_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        sigaction(SIGXFSZ, &signal_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct sigaction signal_ {};
    rlimit before_{};
};

// While it lives, nothing can be made or removed in the folder (by anyone but root: see writesAnywhere()).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    std::filesystem::path folder_;
};
// Root writes into read-only folders: tests of a folder that refuses are skipped then.
bool writesAnywhere();

// The names in a folder, hidden ones too, sorted.
std::vector<std::string> entries(const std::filesystem::path& folder);
// The whole content of a file; empty when it cannot be read.
std::string fileBytes(const std::filesystem::path& path);

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs a program (no shell) and waits for it.
Output run(const std::string& program, const std::vector<std::string>& arguments);

// Makes scratchDir()/name with `ffmpeg -y -v error <arguments> <path>`; fails the test when ffmpeg fails.
// The result is kept in a shared folder under the temporary directory, so each distinct movie is made once.
// Example: makeMovie("a.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1"}).
std::filesystem::path makeMovie(const std::string& name, const std::vector<std::string>& arguments);

// scratchDir()/name: `copies` copies of `movie` joined without encoding (ffmpeg's concat), hours of movie in
// seconds. Removed with the scratch folder.
std::filesystem::path joinedCopies(const std::filesystem::path& movie, int copies, const std::string& name);

// scratchDir()/name: a Matroska of a million tiny frames (1000 s at 1000 fps, about 26 MB), whose frame
// times take a second or more to read: long enough that a read left running is seen.
std::filesystem::path millionFrames(const std::string& name);

// Bytes this process has read so far, every thread's reads included (/proc/self/io).
std::uint64_t bytesRead();
// Waits (a minute at most) until the process reads next to nothing for a while: every read under way ended.
void waitForQuietReads();

// `ffprobe -v error <arguments> <path>`, its standard output.
std::string ffprobe(const std::filesystem::path& path, const std::vector<std::string>& arguments);

// A movie whose frames show their own index: frame n is flat grey with luma 24 + 4·n (so n ≤ 52; black is
// 16), which survives turns, mirrors and scaling; the top-left quarter-size corner is white (235) to show
// which way the picture faces. H.264 (near lossless) in mp4 unless `extra` says otherwise. A longer movie
// shows its index in two digits: n mod 50 in the left half, n / 50 in the right half (see `twoDigitIndex`).
struct CountingMovie {
    int width = 64, height = 48;
    int rate = 25;
    std::string exactRate{}; // a rate as a fraction ("30000/1001"), in place of `rate`
    double seconds = 2;
    int bFrames = 2;                  // 0: none
    int keyInterval = 10;             // frames between keyframes
    bool sound = false;               // a 440 Hz tone: silent in the first half, at half scale in the second
    std::vector<std::string> extra{}; // more output options, e.g. {"-metadata:s:v", "rotate=90"}
    bool twoDigits = false;           // for movies of more than 53 frames
};
std::filesystem::path makeCountingMovie(const std::string& name, const CountingMovie& movie = {});
// A copy of `movie` (mp4 or mov, its index in front) keeping only the first half of the bytes after the
// index: what a copy that stopped early leaves. Written to scratchDir()/name; fails the test when there is no
// media data.
std::filesystem::path cutBehindIndex(const std::filesystem::path& movie, const std::string& name);
// Writes the display matrix (a, b, c, d, tx, ty) into the first track header of an mp4/mov file in place
// (the ffmpeg command here does not write one). Fails the test when there is no track header.
void setDisplayMatrix(const std::filesystem::path& movie, double a, double b, double c, double d, double tx,
                      double ty);

// The frame index that a luma value shows, or -1 when it is no index colour.
int lumaIndex(int luma);
// The frame index of a two-digit counting movie from the lumas of its left and right halves, or -1.
int twoDigitIndex(int leftLuma, int rightLuma);

} // namespace testsupport
