/*
 * Makes small movies of known colours in a scratch folder, edits and exports them through the Road
 * it is handed, and checks the results by reading back pixels, durations, chapters and file
 * contents. The steps build on one another: the bars are cut, and that one cut is exported, then
 * marked for the chapter export, then exported again to replace an older file. A failed check
 * throws an Error, which ends the scenario there. run() sends go() through wait() onto a worker
 * thread and turns the outcome into one line of text and an exit code of 0 or 1.
 */
#include <Vantrel/SelfTest/SelfTest.h>
#include <Vantrel/Services/OutFile.h>

#include <Desktop/WholeFile.h>
#include <Media/Demux.h>

#include <QUuid>
#include <QtGlobal>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace vantrel::SelfTest {

namespace fs = std::filesystem;
using VantrelKit::Reel;

namespace {

// Reel times and movie durations are counted in microseconds.
constexpr std::int64_t second = 1'000'000;
const QSize frameSize{160, 90};

// Plain system calls keep the errno, so a file that cannot be opened or read ends the run with its
// cause instead of passing for an empty one.
std::string readAll(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fromSystem({errno, std::generic_category()});
    std::string contents;
    char buffer[4096];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        // A signal that arrived before any data came is no failure; the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // close() may set errno itself, so the error of the read is kept first.
            const int error = errno;
            ::close(fd);
            throw fromSystem({error, std::generic_category()});
        }
        if (got == 0)
            break;
        contents.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return contents;
}

void writeAll(const fs::path& path, const std::string& contents) {
    if (const auto failure = desktop::WholeFile::write(QString::fromStdString(path.string()),
                                                       QByteArray::fromStdString(contents)))
        throw fromSystem({failure->error, std::generic_category()});
}

// Items go in as they are, without escaping: eng and fra give ["eng", "fra"], and no items give
// [].
std::string quotedList(const std::vector<std::string>& items) {
    std::string list = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        list += (i ? ", \"" : "\"") + items[i] + "\"";
    return list + "]";
}

// Puts the first character in the lowest byte, the order FFmpeg uses for codec_tag, so "text"
// becomes 0x74786574. The parameter type accepts four characters and the terminator, so a literal
// of another length does not compile.
std::uint32_t tagOf(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// The boxes directly inside `data`, as (type, contents); stops at the first malformed size.
std::vector<std::pair<std::string, std::string_view>> boxes(std::string_view data) {
    std::vector<std::pair<std::string, std::string_view>> found;
    std::size_t at = 0;
    // `at` cannot pass the end, because each size is checked against what is left before it is
    // added; the unsigned subtraction therefore cannot wrap. Fewer than 8 bytes cannot hold a
    // header and end the walk.
    while (data.size() - at >= 8) {
        const auto byte = [&](std::size_t i) { return std::uint64_t(std::uint8_t(data[at + i])); };
        // The size is big-endian and counts the header: 00 00 00 14 is 20 bytes, 8 of header and
        // 12 of contents.
        std::uint64_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        std::size_t header = 8;
        // A size of 1 means that the real one follows the type as 64 bits, which makes the header
        // 16 bytes long.
        if (size == 1) {
            if (data.size() - at < 16)
                break;
            size = 0;
            for (std::size_t i = 8; i < 16; ++i)
                size = size << 8 | byte(i);
            header = 16;
        } else if (size == 0) {
            // A size of 0 means that the box runs to the end of its parent.
            size = data.size() - at;
        }
        // Without the lower bound, `size - header` could wrap; it also makes `at` advance by at
        // least 8 on each turn, so the loop ends.
        if (size < header || size > data.size() - at)
            break;
        // The type is copied but the contents are a view into `data`, so the caller's bytes must
        // outlive the result.
        found.emplace_back(std::string(data.substr(at + 4, 4)), data.substr(at + header, size - header));
        at += size;
    }
    return found;
}

// The first box of the type wins. A missing one gives an empty view, which holds no boxes either,
// so calls can be nested without a check between them.
std::string_view child(std::string_view data, const std::string& type) {
    for (const auto& [t, contents] : boxes(data))
        if (t == type)
            return contents;
    return {};
}

// The reference types (such as "chap") that the first picture track's tref box holds.
std::vector<std::string> pictureAssociations(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The views taken below point into this string, so it has to stay alive and unchanged until
    // the types are copied out.
    std::string file{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> types;
    for (const auto& [type, track] : boxes(child(file, "moov"))) {
        if (type != "trak")
            continue;
        // The handler type stands after 8 bytes of other fields in hdlr, so at least 12 bytes are
        // needed to read it.
        const auto handler = child(child(track, "mdia"), "hdlr");
        if (handler.size() < 12 || handler.substr(8, 4) != "vide")
            continue;
        for (const auto& reference : boxes(child(track, "tref")))
            types.push_back(reference.first);
        // Later picture tracks are not looked at, even when the first has no tref.
        break;
    }
    return types;
}

// Removes the scratch folder on every way out; an error of the removal is of no interest.
struct Scratch {
    fs::path path;
    ~Scratch() {
        // The overload with an error code is used because this may run while an Error is
        // unwinding, when a second exception would end the process.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

double seconds(std::int64_t micros) {
    return double(micros) / double(second);
}

void expectAboutTwoSeconds(const fs::path& movie, const std::string& what) {
    const double s = seconds(loadDuration(movie));
    // Durations strictly between 1.75 and 2.25 s pass. The uncut three seconds fail, and so does a
    // file that states no duration, which counts as 0.
    if (!(std::fabs(s - 2) < 0.25))
        throw Failure(what + " is " + number(s) + "s, expected about 2");
}

// Green passes neither colour test, so a middle second that was left in fails whichever colour is
// expected.
void expectCentre(const Road& road, const fs::path& movie, double at, bool red, const std::string& what) {
    const auto colour = road.sample(movie, at, 0.5, 0.5);
    if (!(red ? isRed(colour) : isBlue(colour)))
        throw Failure(what + ": centre is " + text(colour) + (red ? ", expected red" : ", expected blue"));
}

// The new Failure takes domain and code into its sentence, because run() prints the sentence
// alone. Exceptions that are not an Error pass through without the prefix.
template <class Step> void prefixed(const std::string& prefix, Step step) {
    try {
        step();
    } catch (const Error& error) {
        throw Failure(prefix + detail(error));
    }
}

} // namespace

ChapterFacts readChapters(const fs::path& path) {
    // Chapters and tracks come from FFmpeg's view of the movie; the associations come from a
    // separate walk over the file's own boxes.
    auto input = media::openInput(path.string());
    if (!input)
        throw fromMedia(input.error());
    const auto* movie = input->get();
    ChapterFacts facts;
    // A chapter without a title is skipped, so there can be fewer titles than chapters.
    for (unsigned i = 0; i < movie->nb_chapters; ++i)
        if (const auto* title = av_dict_get(movie->chapters[i]->metadata, "title", nullptr, 0))
            facts.titles.emplace_back(title->value);
    for (unsigned i = 0; i < movie->nb_streams; ++i) {
        const auto* stream = movie->streams[i];
        const auto tag = stream->codecpar->codec_tag;
        if (tag == tagOf("text") || tag == tagOf("tx3g")) {
            ++facts.textTracks;
            if (const auto* language = av_dict_get(stream->metadata, "language", nullptr, 0))
                facts.locales.emplace_back(language->value);
        }
        if (tag == tagOf("mebx"))
            ++facts.metadataTracks;
    }
    facts.associations = pictureAssociations(path);
    return facts;
}

std::string missingChapterFailure(const ChapterFacts& facts) {
    return "the marker was not written as a chapter (titles " + quotedList(facts.titles) + ", locales " +
           quotedList(facts.locales) + ", associations " + quotedList(facts.associations) +
           ", metadata tracks " + std::to_string(facts.metadataTracks) + ", text tracks " +
           std::to_string(facts.textTracks) + ")";
}

// The source movies are written and durations read with the tools directly, not through `road`, so
// a broken service in the Road still gets sound input and shows up in its own step.
void go(const Road& road, const fs::path& temporary) {
    // 1. The scratch folder.
    const auto folder =
        temporary /
        ("vantrel-self-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    std::error_code made;
    fs::create_directories(folder, made);
    if (made)
        throw fromSystem(made);
    // Declared once the folder exists, so a throw from any later step still removes it.
    const Scratch scratch{folder};

    // 2. Colour bars: a second each of red, green and blue.
    const auto bars = folder / "bars.mov";
    // 90 frames at 30 a second: 0-29 are red, 30-59 green and 60-89 blue.
    prefixed("writing the bars: ", [&] { write(bars, 90, frameSize, paintBars); });

    // 3. Cut the middle second.
    const auto reel = Reel::opened(bars.string(), loadDuration(bars));
    const auto selected = reel.withSelection(1 * second, 2 * second);
    std::optional<Reel> cut;
    // The range must be copyable as well as removable; the copy itself is not kept. A refusal at
    // any point leaves `cut` empty.
    if (selected && selected->selection &&
        selected->copying(selected->selection->start, selected->selection->end))
        cut = selected->removing(selected->selection->start, selected->selection->end);
    if (!cut)
        throw Failure("the middle second did not cut");

    // 4. and 5. Export the cut: two seconds, red then blue.
    const auto cutMovie = folder / "cut.mp4";
    prefixed("exporting the cut: ", [&] { road.exportMovie(*cut, cutMovie, media::FileType::mpeg4); });
    expectAboutTwoSeconds(cutMovie, "cut movie");
    expectCentre(road, cutMovie, 0.25, true, "the first second stayed");
    // Both probes lie a quarter second past the start of a second, away from the join at 1 s. Had
    // green stayed in, it would show at 1.25 s.
    expectCentre(road, cutMovie, 1.25, false, "the middle second was removed");

    // 6. and 7. A split frame turned one quarter clockwise puts its left (red) half on top.
    const auto half = folder / "half.mov";
    prefixed("writing the split frame: ", [&] { write(half, 15, frameSize, paintSplit); });
    auto turned = Reel::opened(half.string(), loadDuration(half));
    turned.quarterTurns = 1;
    const auto turnedMovie = folder / "turned.mov";
    prefixed("exporting the turn: ",
             [&] { road.exportMovie(turned, turnedMovie, media::FileType::quickTimeMovie); });
    expectClockwise(turnedMovie, road.sample);

    // 8. A marker at the start becomes a chapter.
    auto start = *cut;
    start.playhead = 0;
    const auto marked = start.addingMark("Open");
    if (!marked)
        throw Failure("could not mark the cut");
    const auto chapterMovie = folder / "chapter.mp4";
    prefixed("exporting the chapter: ",
             [&] { road.exportMovie(*marked, chapterMovie, media::FileType::mpeg4); });
    // The chapters go into the movie just exported, so the export has to come first.
    prefixed("exporting the chapter: ",
             [&] { road.writeChapters(marked->marks, marked->duration(), chapterMovie); });

    // 9. Read it back.
    const auto facts = readChapters(chapterMovie);
    // The title alone decides; the other facts serve the failure text.
    if (std::find(facts.titles.begin(), facts.titles.end(), "Open") == facts.titles.end())
        throw Failure(missingChapterFailure(facts));
    // Adding chapters must not cost length or picture, so both are checked again on the result.
    expectAboutTwoSeconds(chapterMovie, "chapter copy");
    expectCentre(road, chapterMovie, 0.25, true, "the chapter copy kept the picture");

    // 10. A movie is written beside the older file and takes its name only when it is whole.
    const auto older = folder / "older.mp4";
    // Plain text and no movie, so a change to it shows in a comparison, and a later probe can
    // succeed only on the new file.
    writeAll(older, "older");
    const auto partial = OutFile::partial(older);
    bool refused = false;
    try {
        // Nothing has been written at `partial` yet, so placing it has to fail.
        road.place(partial, older);
    } catch (const Error&) {
        refused = true;
    }
    // Throwing is not enough, the older file must also be intact. Had it been deleted, readAll()
    // would throw and fail the run as well.
    if (readAll(older) != "older" || !refused)
        throw Failure("a movie that was never written disturbed the older file");
    road.exportMovie(*cut, partial, media::FileType::mpeg4);
    if (readAll(older) != "older")
        throw Failure("writing touched the older file");
    road.place(partial, older);
    expectCentre(road, older, 0.25, true, "the new movie took the name");
    std::error_code looked;
    // symlink_status looks at the name itself, so a link left there counts even when its target is
    // gone.
    if (fs::exists(fs::symlink_status(partial, looked)))
        throw Failure("the hidden file stayed");

    // 11. A link and its file are one file; two files are not.
    const auto link = folder / "link.mp4";
    std::error_code linked;
    fs::create_symlink(older, link, linked);
    if (linked)
        throw fromSystem(linked);
    // One pair must match and the other must not, so a check that gives the same answer to
    // everything fails.
    if (!road.same(link, older) || road.same(older, bars))
        throw Failure("the same-file check is wrong");

    // 12. Every edit command has a picture.
    for (const auto tool : allEditTools)
        if (!road.hasPicture(tool))
            throw Failure(title(tool).toStdString() + " has no picture");
}

// An exception that leaves a thread's function ends the process, so it is caught on the worker and
// carried over to the caller.
void wait(const std::function<void()>& body) {
    std::exception_ptr thrown;
    std::thread worker([&] {
        try {
            body();
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    // The join also makes the worker's write to `thrown` visible here, so no lock is needed.
    worker.join();
    if (thrown)
        std::rethrow_exception(thrown);
}

namespace {

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// FFmpeg's and Qt's own logging stay silent while it lives, so the run prints exactly its one line.
struct Silence {
    // Member initialisers run before the constructor body, so the old level is read before it is
    // set to quiet.
    int level = av_log_get_level();
    QtMessageHandler previous = qInstallMessageHandler(dropMessage);
    Silence() { av_log_set_level(AV_LOG_QUIET); }
    ~Silence() {
        av_log_set_level(level);
        qInstallMessageHandler(previous);
    }
};

} // namespace

int run(const Road& road, const fs::path& temporary, std::FILE* out, std::FILE* err) {
    std::string reason;
    {
        const Silence silence;
        try {
            // By the time this returns, go() has ended and its scratch folder has been dealt with,
            // so the ok line comes after the clean-up.
            wait([&] { go(road, temporary); });
            std::fputs("Halvorin self-test ok\n", out);
            std::fflush(out);
            return 0;
        } catch (const std::exception& error) {
            // The text belongs to the exception, so it is copied before the handler ends.
            reason = error.what();
        } catch (...) {
            reason = "an unknown error";
        }
    }
    // One line, whatever the reason holds.
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    std::fputs(("Halvorin self-test failed: " + reason + "\n").c_str(), err);
    std::fflush(err);
    return 1;
}

} // namespace vantrel::SelfTest
