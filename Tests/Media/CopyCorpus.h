// Short movies written by common tools (GStreamer's muxers, mkvmerge, x264's and x265's own writers, and
// the ffmpeg command's program streams): the files people actually bring. Each is made once per test process.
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
// tool writes it). Except: "x264-vfr" is 150 pictures at 30, 10 and 30 fps without sound, and the MPEG-2
// program streams ("ffmpeg-ps-mp2", "ffmpeg-vob-ac3") are 2.4 s at 640 × 360, 25 fps, and the Video CD's
// MPEG-1 program stream ("ffmpeg-vcd") 4 s at 352 × 240, 29.97 fps, without B-frames; the ffmpeg command's
// other movies ("ffmpeg-…": MPEG-2 in a transport stream and a 720p program stream, tracks starting at 10 s
// in MP4 and Matroska, Motion JPEG in AVI) and "gst-mjpeg-avi" are 25 fps, 3 s for MPEG-2, else 4 s.
const Sample& sample(const std::string& name);

} // namespace copycorpus
