// Short movies written by common tools other than the ffmpeg command (GStreamer's muxers, mkvmerge, x264's
// and x265's own writers): the files people actually bring. Each is made once per test process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace copycorpus {

struct Sample {
    std::filesystem::path path; // empty when it could not be made
    std::string missing;        // why not: the tool or plugin that is not installed
};

// The names of the corpus, in a fixed order.
const std::vector<std::string>& names();

// Makes the movie `name` (2 s, 30 fps, 128 × 96, B-frames, a keyframe every second; sound where the
// tool writes it).
const Sample& sample(const std::string& name);

} // namespace copycorpus
