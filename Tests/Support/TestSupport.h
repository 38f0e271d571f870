// Helpers for tests: a scratch folder, and the ffmpeg/ffprobe commands to make and check real movies.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A folder of this test process, removed when the process ends.
std::filesystem::path scratchDir();

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs a program (no shell) and waits for it.
Output run(const std::string& program, const std::vector<std::string>& arguments);

// Makes scratchDir()/name with `ffmpeg -y -v error <arguments> <path>` once per process; fails the test when
// ffmpeg fails. Example: makeMovie("a.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1"}).
std::filesystem::path makeMovie(const std::string& name, const std::vector<std::string>& arguments);

// `ffprobe -v error <arguments> <path>`, its standard output.
std::string ffprobe(const std::filesystem::path& path, const std::vector<std::string>& arguments);

} // namespace testsupport
