/*
 * Makes sample movies with external tools, on demand and once per run, and hands them out by name.
 * Small builders put together recipes, which are plain data: the programs needed, the commands to
 * run and the file that should result. sample() looks a recipe up, checks its needs, runs its
 * steps in a corpus folder inside the scratch folder and keeps the outcome. When a tool is absent
 * the outcome carries the reason instead of a path, so a caller can tell that from a finished
 * movie. A new movie needs an entry both in recipes() and in names().
 */
#include "CopyCorpus.h"

#include "../Support/TestSupport.h"

#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <sstream>

namespace copycorpus {

namespace {

using testsupport::run;
using testsupport::scratchDir;

// One command. Its arguments are kept apart, so one that contains spaces, such as a shell script,
// stays whole.
struct Step {
    std::string program;
    std::vector<std::string> arguments;
};

// Builders return this by value and callers may still change it, for example to add a need. The
// needs are checked before the first step, and the file is looked for after the last.
struct Recipe {
    std::string file;               // the movie's file name
    std::vector<std::string> needs; // programs, then GStreamer elements as "gst:name"
    std::vector<Step> steps;        // run in order; "@" in an argument is the corpus folder
};

// Takes the first list by value, so a shared constant such as x264Options can be extended without
// being changed.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Splits at white space and knows no quoting, so a pipeline cannot hold a property value with a
// space in it. That is why the caps strings are written without any.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> list;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        list.push_back(word);
    return list;
}

// 60 pictures that all differ, and 2 s of tone in AAC packets.
const std::string picture = "videotestsrc num-buffers=60 pattern=ball ! "
                            "video/x-raw,format=I420,width=128,height=96,framerate=30/1";
// Two B-frames in a fixed pattern make the stored order of the pictures differ from the order
// shown. With at most 30 pictures between key pictures, the 60 pictures hold more than one key
// picture.
const std::string h264 = "x264enc bframes=2 b-adapt=false key-int-max=30 speed-preset=ultrafast ! h264parse";
// 94 × 1024 samples at 48 kHz last 2.005 s, just over the 2 s of picture (60 at 30 fps). An AAC
// packet holds 1024 samples too, so each buffer matches one packet.
const std::string aac =
    "audiotestsrc num-buffers=94 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=1 "
    "! audioconvert ! voaacenc ! aacparse";

// The pipeline is split into words because gst-launch-1.0 takes each element, property and "!" as
// an argument of its own.
Step gst(const std::string& pipeline) {
    auto arguments = words(pipeline);
    arguments.insert(arguments.begin(), "-q");
    return {"gst-launch-1.0", arguments};
}

// The tool's own frames: a picture branch and a sound branch into one muxer.
Recipe muxed(const std::string& file, const std::string& muxer, const std::string& encoder = h264,
             const std::string& sound = aac, const std::string& pictureSource = picture) {
    // The muxer is named m so that the second branch can join it with "m.". Its text may carry
    // properties, so only the first word goes into the needs: "mp4mux fragment-duration=500" gives
    // "gst:mp4mux". The needs name x264enc and voaacenc whatever encoder and sound are passed, so
    // a caller that uses others must add them.
    Recipe r;
    r.file = file;
    r.needs = {"gst-launch-1.0", "gst:x264enc", "gst:voaacenc", "gst:" + words(muxer).front()};
    r.steps = {gst(pictureSource + " ! " + encoder + " ! " + muxer + " name=m ! filesink location=@/" + file +
                   " " + sound + " ! m.")};
    return r;
}

const std::string vorbis = "audiotestsrc num-buffers=94 samplesperbuffer=1024 ! "
                           "audio/x-raw,rate=48000,channels=1 ! audioconvert ! vorbisenc";

// Raw pictures for the command-line encoders, which read a file. Recipes that share this step
// write the same pictures to the same name, so it doesn't matter which one runs first.
const std::string y4m = "videotestsrc num-buffers=60 pattern=ball ! "
                        "video/x-raw,format=I420,width=128,height=96,framerate=30/1 ! y4menc ! "
                        "filesink location=@/corpus-source.y4m";

Recipe x264(const std::string& file) {
    // The x264 program picks its container from the extension of the output: .mkv and .flv give
    // those formats, .264 a bare stream. The raw pictures must be written first.
    return {file,
            {"gst-launch-1.0", "gst:y4menc", "x264"},
            {gst(y4m),
             {"x264",
              {"--quiet", "--preset", "ultrafast", "--bframes", "3", "--keyint", "30", "-o", "@/" + file,
               "@/corpus-source.y4m"}}}};
}

// x264's raw picture and a sound file, joined by mkvmerge; without `rate` the picture's own timing holds.
Recipe merged(const std::string& file, const std::string& sound, const Step& makeSound,
              const std::string& soundElement, const std::string& rate = {}) {
    // Starts from the recipe for the bare stream and takes over its needs and steps. The file must
    // then be replaced, because the .264 is only an input here, and mkvmerge has to come last,
    // when both inputs exist.
    Recipe r = x264("corpus-x264.264");
    r.file = file;
    r.needs.insert(r.needs.end(), {"mkvmerge", "gst:" + soundElement});
    r.steps.push_back(makeSound);
    std::vector<std::string> arguments{"-q", "-o", "@/" + file};
    // mkvmerge applies this option to the next file named, so it must stand before the .264. The 0
    // is the track's number within that file.
    if (!rate.empty())
        arguments.insert(arguments.end(), {"--default-duration", "0:" + rate});
    arguments.insert(arguments.end(), {"@/corpus-x264.264", "@/" + sound});
    r.steps.push_back({"mkvmerge", arguments});
    return r;
}

// 150 pictures shown at 30, then 10, then 30 frames a second (50 each), from x264's own Matroska writer.
Recipe x264VariableRate(const std::string& file) {
    // The header line marks the format: one time in milliseconds for each picture, not a length.
    std::string times = "# timecode format v2\n";
    double at = 0;
    for (int i = 0; i < 150; ++i) {
        times += std::to_string(at) + "\n";
        // Pictures 50 to 99 last 100 ms each, the others 33.3 ms. So picture 50 is shown at 1666.7
        // ms, picture 100 at 6666.7 ms and the last, 149, at 8300 ms.
        at += i >= 50 && i < 100 ? 100.0 : 1000.0 / 30;
    }
    // A shell is needed for the redirection. The word after the script becomes $0, so the path
    // arrives as an argument and the shell never parses it, even if the folder has spaces. The
    // times hold no % or quote, so printf writes them unchanged.
    return {file,
            {"gst-launch-1.0", "gst:y4menc", "x264", "sh"},
            {gst("videotestsrc num-buffers=150 pattern=ball ! "
                 "video/x-raw,format=I420,width=128,height=96,framerate=30/1 ! y4menc ! "
                 "filesink location=@/corpus-150.y4m"),
             {"sh", {"-c", "printf '" + times + "' > \"$0\"", "@/corpus-times.txt"}},
             {"x264",
              {"--quiet", "--preset", "ultrafast", "--bframes", "3", "--keyint", "30", "--tcfile-in",
               "@/corpus-times.txt", "-o", "@/" + file, "@/corpus-150.y4m"}}}};
}

// An MPEG-2 program stream as DVDs and camcorders write them, 640 × 360 at 25 fps.
Recipe programStream(const std::string& file, const std::string& sound) {
    // 2.4 s at 25 fps are 60 pictures, with at most 12 to a group. The extension chooses the
    // muxer: .vob takes ffmpeg's vob format, any other name the plain mpeg one.
    return {file, {"ffmpeg"}, {{"ffmpeg", {"-nostdin", "-v",
                                           "error",    "-y",
                                           "-f",       "lavfi",
                                           "-i",       "testsrc2=size=640x360:rate=25:duration=2.4",
                                           "-f",       "lavfi",
                                           "-i",       "sine=frequency=440:duration=2.4",
                                           "-c:v",     "mpeg2video",
                                           "-g",       "12",
                                           "-bf",      "2",
                                           "-c:a",     sound,
                                           "-f",       file.ends_with(".vob") ? "vob" : "mpeg",
                                           "@/" + file}}}};
}

// A Video CD's MPEG-1 program stream, 352 × 240 at 29.97 fps for 4 s: its first picture comes 10.9 ms after
// its sound.
Recipe videoCD(const std::string& file) {
    // 30000/1001 is the exact rate behind 29.97, or 33.37 ms a picture.
    return {
        file,
        {"ffmpeg"},
        {{"ffmpeg", {"-nostdin", "-v",         "error", "-y",
                     "-f",       "lavfi",      "-i",    "testsrc2=size=352x240:rate=30000/1001:duration=4",
                     "-f",       "lavfi",      "-i",    "sine=duration=4",
                     "-c:v",     "mpeg1video", "-b:v",  "1150k",
                     "-c:a",     "mp2",        "-f",    "mpeg",
                     "@/" + file}}}};
}

// An ffmpeg command making `file` from 25 fps testsrc2 pictures of `size` for `seconds`, with a tone when
// `sound` names its codec; `options` go before the file.
Recipe ffmpeg(const std::string& file, const std::string& size, const std::string& seconds,
              const std::vector<std::string>& options, const std::string& sound = {},
              const std::vector<std::string>& inputOptions = {}) {
    // ffmpeg applies options to the next file on its command line, so the order matters. Input
    // options go before each -i, options for the result after the inputs and just before the
    // output. The -y lets it replace an existing file without asking.
    std::vector<std::string> arguments{"-nostdin", "-v", "error", "-y"};
    arguments.insert(arguments.end(), inputOptions.begin(), inputOptions.end());
    arguments.insert(arguments.end(),
                     {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + seconds});
    if (!sound.empty()) {
        // The input options are repeated for the tone. Given once, -itsoffset 10 would delay the
        // pictures and leave the sound at 0.
        arguments.insert(arguments.end(), inputOptions.begin(), inputOptions.end());
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + seconds});
        arguments.insert(arguments.end(), {"-c:a", sound});
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("@/" + file);
    return {file, {"ffmpeg"}, {{"ffmpeg", arguments}}};
}

// At 25 fps, -g 25 puts key pictures at most 1 s apart.
const std::vector<std::string> x264Options{"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-g", "25"};

// Built on the first call and constant from then on, so sample() can hold a reference into it. It
// reads the strings above, which are set up before main, so it must not be called from another
// file's static initialiser.
const std::map<std::string, Recipe>& recipes() {
    static const std::map<std::string, Recipe> all = [] {
        std::map<std::string, Recipe> r;
        r["gst-mp4"] = muxed("gst.mp4", "mp4mux");
        r["gst-qt"] = muxed("gst.mov", "qtmux");
        r["gst-3gp"] = muxed("gst.3gp", "3gppmux");
        r["gst-mkv"] = muxed("gst.mkv", "matroskamux");
        r["gst-ts"] = muxed("gst.ts", "mpegtsmux");
        r["gst-hevc"] = muxed("gst-hevc.mp4", "mp4mux",
                              "x265enc speed-preset=ultrafast key-int-max=30 "
                              "option-string=bframes=2:log-level=0 ! h265parse");
        // Added by hand, as muxed() knows nothing of the encoder it was given. Without it, a
        // machine that lacks x265enc would fail in the pipeline instead of reporting what is
        // missing.
        r["gst-hevc"].needs.push_back("gst:x265enc");
        // A fragmented MP4 whose picture starts two frames after its sound.
        r["gst-fmp4-late"] = muxed("gst-late.mp4", "mp4mux fragment-duration=500", h264, aac,
                                   "videotestsrc num-buffers=60 pattern=ball timestamp-offset=66666667 ! "
                                   "video/x-raw,format=I420,width=128,height=96,framerate=30/1");
        r["gst-mkv-opus"] = muxed("gst-opus.mkv", "matroskamux", h264,
                                  "audiotestsrc num-buffers=100 ! audio/x-raw,rate=48000,channels=1 ! "
                                  "audioconvert ! opusenc");
        r["gst-mkv-opus"].needs.push_back("gst:opusenc");

        // ADTS puts a header on each AAC packet, so mkvmerge can read the bare file without a
        // container.
        const auto adts = gst(aac + " ! audio/mpeg,stream-format=adts ! filesink location=@/corpus.aac");
        r["mkvmerge"] = merged("mkvmerge.mkv", "corpus.aac", adts, "voaacenc", "30fps");
        // The same 60 pictures, declared as 25 fps: they last 2.4 s instead of 2 s, longer than
        // the sound.
        r["mkvmerge-25fps"] = merged("mkvmerge-25.mkv", "corpus.aac", adts, "voaacenc", "25fps");
        r["mkvmerge-vorbis"] =
            merged("mkvmerge-vorbis.mkv", "corpus.ogg",
                   gst(vorbis + " ! oggmux ! filesink location=@/corpus.ogg"), "vorbisenc");
        r["gst-mkv-vorbis"] = muxed("gst-vorbis.mkv", "matroskamux", h264, vorbis);
        r["gst-mkv-vorbis"].needs.push_back("gst:vorbisenc");
        r["x264-vfr"] = x264VariableRate("x264-vfr.mkv");
        r["ffmpeg-ps-mp2"] = programStream("ps-mp2.mpg", "mp2");
        r["ffmpeg-vob-ac3"] = programStream("ps-ac3.vob", "ac3");
        r["ffmpeg-vcd"] = videoCD("vcd.mpg");
        // A TV recording: MPEG-2 with B-frames in open groups of 12 pictures, in a transport stream.
        r["ffmpeg-ts-mpeg2"] = ffmpeg("tv-mpeg2.ts", "640x360", "3",
                                      {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-an", "-f", "mpegts"});
        // A DVD's 720p program stream: closed groups of 13 pictures (the encoder's own choice for -g 15).
        r["ffmpeg-vob-720p"] = ffmpeg("dvd-720p.vob", "1280x720", "3",
                                      {"-c:v", "mpeg2video", "-g", "15", "-bf", "2", "-flags", "+cgop",
                                       "-sc_threshold", "1000000000", "-f", "vob"},
                                      "ac3");
        // Tracks that start 10 s into the movie's clock: an MP4's empty edits, and Matroska times.
        r["ffmpeg-late-mp4"] =
            ffmpeg("late.mp4", "128x96", "4", with(x264Options, {"-fps_mode", "passthrough"}), "aac",
                   {"-itsoffset", "10"});
        // Here the offset is an option of the output and shifts both tracks at once, while the MP4
        // above delays each input.
        r["ffmpeg-late-mkv"] =
            ffmpeg("late.mkv", "128x96", "4", with(x264Options, {"-output_ts_offset", "10"}), "aac");
        // Motion JPEG in AVI, with PCM sound, from the ffmpeg command and from GStreamer.
        r["ffmpeg-mjpeg-avi"] = ffmpeg("mjpeg.avi", "128x96", "4",
                                       {"-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p"}, "pcm_s16le");
        // Written out in full because muxed() always joins a sound branch and this movie has
        // pictures only: 100 at 25 fps, 4 s.
        r["gst-mjpeg-avi"] = {"gst-mjpeg.avi",
                              {"gst-launch-1.0", "gst:jpegenc", "gst:avimux"},
                              {gst("videotestsrc num-buffers=100 pattern=ball ! "
                                   "video/x-raw,format=I420,width=128,height=96,framerate=25/1 ! jpegenc ! "
                                   "avimux ! filesink location=@/gst-mjpeg.avi")}};

        r["x264-mkv"] = x264("x264.mkv");
        r["x264-flv"] = x264("x264.flv");
        r["x264-raw"] = x264("x264.264");
        // Reads the same raw pictures as the x264 recipes, but x265 is given its files through
        // --input and --output.
        r["x265-raw"] = {"x265.hevc",
                         {"gst-launch-1.0", "gst:y4menc", "x265"},
                         {gst(y4m),
                          {"x265",
                           {"--log-level", "none", "--preset", "ultrafast", "--bframes", "3", "--keyint",
                            "30", "--input", "@/corpus-source.y4m", "--output", "@/x265.hevc"}}}};
        return r;
    }();
    return all;
}

// Gives the first need that is not met, as a sentence to show, or an empty string when all are
// there. Recipes list gst-launch-1.0 before their elements, so a machine without GStreamer is told
// about the program and not about an element.
std::string whatIsMissing(const std::vector<std::string>& needs) {
    for (const auto& need : needs) {
        if (need.starts_with("gst:")) {
            // gst-inspect-1.0 answers through its exit status; substr(4) drops the "gst:" mark.
            if (run("gst-inspect-1.0", {"--exists", need.substr(4)}).status != 0)
                return "GStreamer's " + need.substr(4) + " element is not installed";
        } else if (QStandardPaths::findExecutable(QString::fromStdString(need)).isEmpty()) {
            return need + " is not installed";
        }
    }
    return {};
}

} // namespace

// Kept apart from recipes(), so the names can be read without building the recipes. Each one must
// be a key there.
const std::vector<std::string>& names() {
    static const std::vector<std::string> list = {
        "gst-mp4",         "gst-qt",          "gst-3gp",         "gst-mkv",         "gst-ts",
        "gst-hevc",        "gst-fmp4-late",   "gst-mkv-opus",    "mkvmerge",        "x264-mkv",
        "x264-flv",        "x264-raw",        "x265-raw",        "mkvmerge-25fps",  "mkvmerge-vorbis",
        "gst-mkv-vorbis",  "x264-vfr",        "ffmpeg-ps-mp2",   "ffmpeg-vob-ac3",  "ffmpeg-vcd",
        "ffmpeg-ts-mpeg2", "ffmpeg-vob-720p", "ffmpeg-late-mp4", "ffmpeg-late-mkv", "ffmpeg-mjpeg-avi",
        "gst-mjpeg-avi"};
    return list;
}

// Makes the movie on the first request and returns the kept outcome afterwards, a missing tool
// included. Entries are never removed and a std::map doesn't move them, so the reference stays
// good for the rest of the run.
const Sample& sample(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, Sample> made;
    // Held while the tools run, not just for the lookup. A second caller for the same name waits
    // for the finished movie, and two recipes never write a shared file such as corpus-source.y4m
    // at the same time.
    std::lock_guard hold(lock);
    if (auto it = made.find(name); it != made.end())
        return it->second;
    Sample result;
    // An unknown name throws std::out_of_range here, before anything is run or kept.
    const auto& recipe = recipes().at(name);
    result.missing = whatIsMissing(recipe.needs);
    if (result.missing.empty()) {
        const auto folder = scratchDir() / "corpus";
        std::filesystem::create_directories(folder);
        for (const auto& step : recipe.steps) {
            // A copy, because the recipe is shared and constant. Only the first "@" in each
            // argument is replaced, so an argument can name one path: "location=@/gst.mp4" becomes
            // the folder's full path followed by "/gst.mp4".
            auto arguments = step.arguments;
            for (auto& a : arguments)
                if (auto at = a.find('@'); at != std::string::npos)
                    a.replace(at, 1, folder.string());
            // A failed step is recorded in the test that asked first, and the remaining steps
            // still run. Later requests get the kept outcome without that failure being reported
            // again.
            const auto done = run(step.program, arguments);
            EXPECT_EQ(done.status, 0) << name << ": " << step.program << " failed: " << done.err;
        }
        // The path is set only if the file exists, so a Sample ends with either a path or a reason
        // in missing.
        if (std::filesystem::exists(folder / recipe.file))
            result.path = folder / recipe.file;
        else
            result.missing = recipe.file + " was not written";
    }
    return made.emplace(name, result).first->second;
}

} // namespace copycorpus
