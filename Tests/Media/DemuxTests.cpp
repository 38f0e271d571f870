/*
 * Checks which paths the movie-opening calls accept and that an open under way can be stopped. A
 * table of openers puts loading, copy planning and copying behind one signature, so the first test
 * can run the same unsuitable paths through all three, mostly on a worker thread with a time
 * limit. The second test loads from a local socket that stays silent and ends the wait through the
 * stop callback.
 */
#include <Media/Asset.h>
#include <Media/CopyPlanner.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

using namespace media;
using namespace std::chrono_literals;
using testsupport::makeCountingMovie;
using testsupport::scratchDir;

namespace {

// Every way the engine opens a movie for reading, each answering only whether it failed and why.
struct Opener {
    std::string name;
    std::function<Status(const std::string&)> open;
};

const std::vector<Opener>& openers() {
    static const std::vector<Opener> all = {
        {"asset",
         [](const std::string& path) -> Status {
             auto asset = Asset::load(path);
             return asset ? success() : asset.error();
         }},
        {"copy plan",
         [](const std::string& path) -> Status {
             auto plan = planCopy(path, {{0, 40'000}});
             return plan ? success() : plan.error();
         }},
        {"copy",
         [](const std::string& path) -> Status {
             // The plan is filled in by hand instead of by planCopy, so copyMovie meets the path
             // without an earlier step having refused it.
             CopyPlan plan{path, {{0, 40'000}}, 40'000, true, true};
             std::atomic<bool> cancel = false;
             return copyMovie(plan, (scratchDir() / "opened-copy.mov").string(), FileType::quickTimeMovie,
                              cancel);
         }},
    };
    return all;
}

// Runs `open` on a worker; a reader stuck on a pipe is set free by writing to it, and the case fails.
Status openWithin(const Opener& opener, const std::string& path, const std::string& pipe = {}) {
    // Opening a FIFO for reading blocks until a writer appears, so the open runs on its own
    // thread, where the wait can time out. Opening and closing the write end then lets the reader
    // go on to end of file, which get() below needs in order to return.
    auto result = std::async(std::launch::async, opener.open, path);
    if (result.wait_for(10s) == std::future_status::timeout) {
        ADD_FAILURE() << opener.name << " hung on " << path;
        if (!pipe.empty())
            ::close(::open(pipe.c_str(), O_WRONLY));
    }
    return result.get();
}

} // namespace

TEST(Opening, OnlyARegularFileIsOpenedAndNeverThroughAProtocol) {
    const auto movie = makeCountingMovie("opened.mp4").string();
    const auto fifo = (scratchDir() / "fifo.mov").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // An empty text checks only that the open fails. The prefixed paths put an FFmpeg protocol in
    // front of a movie that exists, so a failure shows that the prefix was not acted on.
    struct Case {
        std::string path;
        std::string text; // the sentence, for one whose name is a file name
    } cases[] = {
        {fifo, "fifo.mov could not be read: it is not a movie file."},
        {scratchDir().string(), ""},
        {"subfile,,start,0,end,0,,:" + movie, ""},
        {"concat:" + movie, ""},
        {"file:" + movie, ""},
    };
    for (const auto& opener : openers()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(opener.name + ": " + c.path);
            auto opened = openWithin(opener, c.path, c.path == fifo ? fifo : "");
            ASSERT_FALSE(opened.ok());
            if (!c.text.empty()) {
                EXPECT_EQ(opened.error().text, c.text);
            }
        }
        // The system would open the name cut at the NUL: the movie itself.
        auto cut = opener.open(movie + std::string(1, '\0') + ".txt");
        ASSERT_FALSE(cut.ok());
        EXPECT_EQ(cut.error().text, "opened.mp4 could not be read: its name holds a NUL character.");
        // The same movie opens by its plain path, so the refusals above come from the path and not
        // from the content.
        EXPECT_TRUE(openWithin(opener, movie).ok()) << opener.name << " could not open a plain movie";
    }
}

TEST(Opening, AStopEndsAnOpenThatWaitsForAServer) {
    // A server that takes the connection and never answers.
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    // The port stays zero, so the system picks a free one at bind and getsockname reads it back
    // for the URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The system completes connections to a listening socket by itself, so the client connects
    // although accept is not called.
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const auto url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/movie.mp4";

    const auto started = std::chrono::steady_clock::now();
    // Declared before the future, whose destructor waits for the worker, so the flag outlives the
    // callback that reads it.
    std::atomic<bool> stop = false;
    auto loading =
        std::async(std::launch::async, [&] { return Asset::load(url, [&] { return stop.load(); }); });
    std::this_thread::sleep_for(300ms);
    stop = true;
    ASSERT_EQ(loading.wait_for(5s), std::future_status::ready) << "the stop did not end the open";
    EXPECT_FALSE(loading.get().ok());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ::close(server);
}
