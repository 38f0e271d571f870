// Records a take the way the application does, for bench/take.sh to time against the ffmpeg command:
//   screen <display> <seconds> <out.mov>   the whole X screen at 30 fps with the pointer, H.264
//   camera <seconds> <out.mov>             a 1280 × 720 30 fps test picture and a tone in real time, H.264 +
//   AAC
// Prints the pictures written, those dropped and the recorded length in seconds.
#include <Media/Capture.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

using namespace media;

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    CaptureSettings settings;
    settings.previewSize = {};
    int next = 2;
    if (mode == "screen" && argc == 5) {
        settings.picture = {"x11grab", argv[next++], {{"framerate", "30"}, {"draw_mouse", "1"}}};
    } else if (mode == "camera" && argc == 4) {
        settings.picture = {"lavfi", "testsrc2=size=1280x720:rate=30,realtime", {}};
        settings.sounds = {{"lavfi", "sine=frequency=440:sample_rate=48000,arealtime", {}}};
        settings.previewSize = {640, 360}; // the camera sheet shows one
    } else {
        std::fprintf(stderr,
                     "usage: bench-take screen <display> <seconds> <out.mov> | camera <seconds> <out.mov>\n");
        return 2;
    }
    const double seconds = std::atof(argv[next++]);
    const std::string out = argv[next];
    auto capture = Capture::open(settings);
    if (!capture) {
        std::fprintf(stderr, "%s\n", capture.error().text.c_str());
        return 1;
    }
    (*capture)->start([](const QImage&) {}, {});
    std::promise<std::pair<bool, CaptureCounts>> done;
    (*capture)->startRecording(
        out, [&](const std::string&, bool finished, const Status& status, const CaptureCounts& counts) {
            if (!status)
                std::fprintf(stderr, "%s\n", status.error().text.c_str());
            done.set_value({finished, counts});
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    (*capture)->stopRecording(false);
    const auto [finished, counts] = done.get_future().get();
    std::printf("%lld %lld %.3f\n", static_cast<long long>(counts.pictures),
                static_cast<long long>(counts.dropped), double(counts.duration) / 1e6);
    return finished ? 0 : 1;
}
