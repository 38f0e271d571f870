/*
 * Gives tests a scratch folder per process, runs ffmpeg and ffprobe as child processes, and makes,
 * alters and reads back small movies. The movie makers build an argument list, pass it to run()
 * and leave the result in the scratch folder under the caller's name. makeMovie and joinedCopies
 * return a file that is already there as it is, so within one process a name must stand for one
 * recipe. Movies from makeMovie also go through a per-user folder that outlives the process and is
 * shared between test processes.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

struct Scratch {
    std::filesystem::path path;
    Scratch() {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        path = std::filesystem::temp_directory_path() / ("halvorin-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~Scratch() {
        std::error_code ignored;
        // The overload with an error code does not throw for a file that cannot be removed; an
        // exception leaving a destructor would end the process.
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

std::filesystem::path scratchDir() {
    // Made on the first call, even when threads race for it, and destroyed at normal exit; a
    // process killed by a signal leaves its folder behind.
    static Scratch scratch;
    return scratch.path;
}

std::filesystem::path freshDir(const std::string& label) {
    // One count serves all labels, so freshDir("a") followed by freshDir("b") gives a-1 and b-2;
    // being atomic, it also holds for calls from several threads.
    static std::atomic<int> counter{0};
    auto folder = scratchDir() / (label + "-" + std::to_string(++counter));
    std::filesystem::create_directories(folder);
    return folder;
}

QString freshFolder(const std::string& label) {
    return QString::fromStdString(freshDir(label).string());
}

std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so tests could not compare the list without sorting
    // it. A missing folder throws before this point.
    std::sort(names.begin(), names.end());
    return names;
}

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // When the file did not open, the first iterator already equals the end, which gives the empty
    // string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    namespace fs = std::filesystem;
    // In a folder the write permission governs making, renaming and removing entries. Read and
    // execute stay, so a test can still list the folder and open what is in it.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    std::error_code ignored;
    // Sets full owner rights whatever the mode was before, since the scratch folder's removal at
    // exit has to delete what is inside.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
}

bool writesAnywhere() {
    // The effective user is the one whose rights count when files are opened.
    return ::geteuid() == 0;
}

// Without Qt: a QProcess made before any application object exists leaves Qt's record of the main thread
// behind at exit, which the leak check reports.
Output run(const std::string& program, const std::vector<std::string>& arguments) {
    // The status starts at -1, so each early return below reports a failure without setting it.
    Output result;
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the child; the copies made on 1 and 2
    // below do not carry the flag. If the second call fails the first pair is already open, and
    // the -1 marks tell which ends need closing.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        result.err = std::string("no pipe: ") + std::strerror(errno);
        for (const int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                ::close(fd);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A program that reads its input gets end of file at once instead of waiting on the terminal
    // of the test run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The pointers borrow from `program` and `arguments`, which outlive the spawn; the casts are
    // needed only because the call takes char* without const.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // Searches PATH, and returns the error number itself, which is why the message below is built
    // from `spawned` and not from errno.
    const int spawned = ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write ends are closed right after: while one is open here, the reads below
    // would never see end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        result.err = "did not start: " + std::string(std::strerror(spawned));
        return result;
    }
    // Both pipes are drained together, so a child that fills one never waits for us to read the other.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    pollfd pipes[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    bool late = false;
    while (pipes[0].fd >= 0 || pipes[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            late = true;
            break;
        }
        if (::poll(pipes, 2, int(std::min<long long>(left, 1000))) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A child that exits with nothing left to read may raise only the hang-up flag; the
            // read then returns 0 and the pipe is closed. Without that flag the loop would spin
            // until the deadline.
            if (pipes[i].fd < 0 || !(pipes[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t got = ::read(pipes[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, std::size_t(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(pipes[i].fd);
                // poll skips negative descriptors, and two of them end the loop.
                pipes[i].fd = -1;
            }
        }
    }
    for (const auto& pipe : pipes)
        if (pipe.fd >= 0)
            ::close(pipe.fd);
    // The kill comes before the wait, which would otherwise last as long as the stuck child. The
    // child has not been waited for yet, so its id cannot belong to another process.
    if (late)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The status stays -1 and the standard output read so far is kept, but the error text is
    // replaced.
    if (late) {
        result.err = "did not finish within 5 minutes";
        return result;
    }
    // A child ended by a signal has no exit code and reports -1, like one that never started.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::filesystem::path makeMovie(const std::string& name, const std::vector<std::string>& arguments) {
    auto path = scratchDir() / name;
    // Only the name is compared here, not the arguments.
    if (std::filesystem::exists(path))
        return path;
    // Test processes share what they make: one ffmpeg run per distinct movie, not one per test.
    std::string recipe = name;
    // The line break between arguments keeps {"ab", "c"} and {"a", "bc"} from giving the same
    // recipe.
    for (const auto& a : arguments)
        recipe += '\n' + a;
    const auto shared =
        std::filesystem::temp_directory_path() / ("halvorin-fixtures-" + std::to_string(::getuid()));
    std::error_code ignored;
    std::filesystem::create_directories(shared, ignored);
    char key[32];
    // Sixteen hex digits and a dash, so a changed argument leads to a new file and an old movie is
    // not taken for it.
    std::snprintf(key, sizeof key, "%016zx-", std::hash<std::string>{}(recipe));
    const auto cached = shared / (key + name);
    if (!std::filesystem::exists(cached)) {
        // The process id keeps two makers of one movie from writing the same file. The name stays
        // last because ffmpeg picks the container by the extension.
        const auto partial = shared / (std::string(key) + std::to_string(::getpid()) + "-" + name);
        std::vector<std::string> all{"-y", "-nostdin", "-v", "error"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back(partial.string());
        auto result = run("ffmpeg", all);
        EXPECT_EQ(result.status, 0) << "ffmpeg failed making " << name << ": " << result.err;
        // EXPECT_EQ records the failure but does not stop, so the caller gets a path with no file
        // behind it.
        if (result.status != 0) {
            std::filesystem::remove(partial, ignored);
            return path;
        }
        std::filesystem::rename(partial, cached, ignored); // whole files only, whoever finishes first
    }
    // Tests get a copy of their own, so one that changes its movie, as setDisplayMatrix does,
    // leaves the shared file as it was.
    std::filesystem::copy_file(cached, path, std::filesystem::copy_options::overwrite_existing, ignored);
    return path;
}

std::filesystem::path joinedCopies(const std::filesystem::path& movie, int copies, const std::string& name) {
    const auto path = scratchDir() / name;
    if (std::filesystem::exists(path))
        return path;
    const auto list = scratchDir() / (name + ".txt");
    {
        // The enclosing block closes the stream, so the whole list is on disk before ffmpeg reads
        // it.
        std::ofstream out(list);
        for (int i = 0; i < copies; ++i)
            out << "file '" << std::filesystem::absolute(movie).string() << "'\n";
    }
    // The final name appears only by the rename after success; otherwise the check at the top
    // would hand out a half-written movie on the next call.
    const auto partial = scratchDir() / ("partial-" + name);
    // ffmpeg's concat reader refuses absolute paths unless `-safe 0` is given.
    const auto made = run("ffmpeg", {"-y", "-nostdin", "-v", "error", "-f", "concat", "-safe", "0", "-i",
                                     list.string(), "-c", "copy", partial.string()});
    EXPECT_EQ(made.status, 0) << "ffmpeg failed joining " << name << ": " << made.err;
    std::error_code ignored;
    if (made.status == 0)
        std::filesystem::rename(partial, path, ignored);
    std::filesystem::remove(list, ignored);
    return path;
}

std::filesystem::path millionFrames(const std::string& name) {
    // 20 s at 1000 fps are 20,000 frames, and 50 copies of them make 1,000,000.
    const auto clip =
        makeMovie("thousand-fps.mkv", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=1000:duration=20",
                                       "-c:v", "libx264", "-preset", "ultrafast", "-g", "1000", "-bf", "0"});
    return joinedCopies(clip, 50, name);
}

std::uint64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    // Each line is a name and a number. Without the file the result is 0, and waitForQuietReads
    // then returns after its first pause.
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return 0;
}

void waitForQuietReads() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Quiet means less than 64 KiB read in one 300 ms pause. When the minute runs out it returns
    // just the same, without telling the caller.
    for (auto last = bytesRead(); std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto now = bytesRead();
        // Reading /proc/self/io counts too.
        if (now - last < 64 * 1024)
            return;
        last = now;
    }
}

std::string ffprobe(const std::filesystem::path& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-v", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back(path.string());
    auto result = run("ffprobe", all);
    EXPECT_EQ(result.status, 0) << "ffprobe failed on " << path << ": " << result.err;
    return result.out;
}

std::filesystem::path makeCountingMovie(const std::string& name, const CountingMovie& movie) {
    const auto size = std::to_string(movie.width) + "x" + std::to_string(movie.height);
    const auto seconds = std::to_string(movie.seconds);
    // The product of the two lt() terms works as an "and", which picks the white corner. With two
    // digits, frame 123 gets 24 + 4·23 = 116 on the left and 24 + 4·2 = 32 on the right.
    std::vector<std::string> arguments{
        "-f", "lavfi", "-i",
        "color=c=black:s=" + size +
            ":r=" + (movie.exactRate.empty() ? std::to_string(movie.rate) : movie.exactRate) +
            ":d=" + seconds + ",format=yuv420p,geq=lum='if(lt(X,W/4)*lt(Y,H/4),235," +
            (movie.twoDigits ? "if(lt(X,W/2),24+4*mod(N,50),24+4*floor(N/50))" : "24+4*N") +
            ")':cb=128:cr=128"};
    if (movie.sound) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i",
                                           "aevalsrc='if(lt(t," + std::to_string(movie.seconds / 2) +
                                               "),0,0.5*sin(2*PI*440*t))':s=48000:c=stereo:d=" + seconds});
    }
    // Equal largest and smallest keyframe distances, with scene detection off, put a keyframe at
    // every `keyInterval` frames and nowhere else.
    arguments.insert(arguments.end(),
                     {"-c:v", "libx264", "-qp", "1", "-preset", "veryfast", "-bf",
                      std::to_string(movie.bFrames), "-g", std::to_string(movie.keyInterval), "-keyint_min",
                      std::to_string(movie.keyInterval), "-sc_threshold", "0"});
    if (movie.sound)
        arguments.insert(arguments.end(), {"-c:a", "aac", "-b:a", "128k"});
    // Added last, since ffmpeg takes the later of two values for one option; this is how a test
    // overrides the defaults above.
    arguments.insert(arguments.end(), movie.extra.begin(), movie.extra.end());
    return makeMovie(name, arguments);
}

std::filesystem::path cutBehindIndex(const std::filesystem::path& movie, const std::string& name) {
    std::ifstream in(movie, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto data = bytes.find("mdat");
    EXPECT_NE(data, std::string::npos) << movie;
    const auto path = scratchDir() / name;
    // With "mdat" at byte 1000 of 9000, the first 1000 + 4000 = 5000 bytes are kept. The box
    // header is copied unchanged, so it still states the full size.
    std::ofstream(path, std::ios::binary) << bytes.substr(0, data + (bytes.size() - data) / 2);
    return path;
}

void setDisplayMatrix(const std::filesystem::path& movie, double a, double b, double c, double d, double tx,
                      double ty) {
    std::fstream file(movie, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto at = bytes.find("tkhd");
    // ASSERT_NE returns from this function only, which has to be void for that; the calling test
    // goes on unless it checks.
    ASSERT_NE(at, std::string::npos) << movie;
    const bool long_ = bytes[at + 4] == 1;
    // Past the type (4) and the version and flags (4) come times, track id and duration: 20 bytes,
    // or 32 in version 1 with its 64-bit fields. Then 16 bytes of reserved fields, layer, group
    // and volume. The matrix thus starts 44 or 56 bytes after `at`.
    const auto matrix = at + 4 + 4 + (long_ ? 32 : 20) + 16;
    const auto fixed = [](double v) { return static_cast<std::int32_t>(std::lround(v * 65536)); };
    // The first two columns are 16.16 fixed point, so 1.0 becomes 65536; the last column is 2.30,
    // where 1 << 30 is 1.0.
    const std::int32_t values[9] = {fixed(a), fixed(b),  0,         fixed(c), fixed(d),
                                    0,        fixed(tx), fixed(ty), 1 << 30};
    file.clear();
    // A file stream also needs a seek between reading and writing.
    file.seekp(static_cast<std::streamoff>(matrix));
    for (auto v : values) {
        // mp4 stores numbers with the high byte first, whatever the order of the machine.
        const auto u = static_cast<std::uint32_t>(v);
        const char big[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16),
                             static_cast<char>(u >> 8), static_cast<char>(u)};
        file.write(big, 4);
    }
    ASSERT_TRUE(file.good());
}

int lumaIndex(int luma) {
    const int steps = luma - 24;
    // Rounds to the nearest step of 4 and then allows an error of 1: luma 35 gives 3 (11 against
    // 12), while 34 is 2 away and gives -1. The upper bound matters for the white corner, since
    // 235 would otherwise read as 53.
    const int index = (steps + 2) / 4;
    if (steps < -1 || std::abs(steps - 4 * index) > 1 || index > 52)
        return -1;
    return index;
}

int twoDigitIndex(int leftLuma, int rightLuma) {
    const int low = lumaIndex(leftLuma), high = lumaIndex(rightLuma);
    // The left half counts n mod 50, so 50 to 52 are no valid low digit there. Lumas 116 and 32
    // give 23 and 2, hence frame 123.
    return low < 0 || low >= 50 || high < 0 ? -1 : 50 * high + low;
}

} // namespace testsupport
