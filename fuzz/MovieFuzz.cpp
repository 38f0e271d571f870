// A movie file of any bytes: opened, probed, a picture drawn, some sound read and a copy planned, as the
// application does when a file is dropped on it. Nothing may crash, hang or leak.
#include <Media/Asset.h>
#include <Media/AudioReader.h>
#include <Media/CopyPlanner.h>
#include <Media/ImageGenerator.h>

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

namespace {

// One scratch file per process, rewritten for each input.
const std::string& scratch() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/halvorin-movie-fuzz-" +
               std::to_string(::getpid()) + ".mov";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    av_log_set_level(AV_LOG_QUIET); // damaged input is the point: FFmpeg's complaints are noise here
    const auto& path = scratch();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    auto asset = media::Asset::load(path);
    if (asset) {
        if ((*asset)->firstTrack(media::MediaType::video)) {
            media::ImageGenerator generator(*asset);
            generator.maximumSize = QSize(64, 64);
            (void)generator.copyImage(0);
        }
        if (auto sound = (*asset)->firstTrack(media::MediaType::audio)) {
            if (auto reader = media::AudioReader::make(*sound, {0, 200'000}))
                for (int i = 0; i < 8 && (*reader)->copyNextSampleBuffer(); ++i) {
                }
        }
        if (auto length = (*asset)->duration(); length && *length > 0)
            (void)media::planCopy(path, {{0, *length}});
    }
    std::remove(path.c_str());
    return 0;
}
