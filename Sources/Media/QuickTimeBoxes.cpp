/*
 * Reads the index (`moov`) of a finished movie into a tree of boxes, changes it in memory and
 * writes it back over the old one. `readMoov` finds and parses the index for both entry points:
 * `readMovie` turns the tree into plain facts, while `rewrite` edits it, serializes it and adjusts
 * the end of the file. Box sizes are not stored in the tree but worked out when it is serialized,
 * so a box may grow or shrink freely. Times come in two units: edit durations and track headers
 * use the movie's timescale, media times and sample durations the track's own.
 */
#include <Media/QuickTimeBoxes.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace media::quicktime {

namespace {

// The result of closing is dropped here. That is enough after reading or a failure; `rewrite`
// closes the file itself on success, because a late write error may only show then.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

using Bytes = std::vector<std::uint8_t>;

// A node holds either raw bytes or children, never both, and `container` says which one
// `serialize` writes.
struct Box {
    std::uint32_t type = 0;
    Bytes payload;             // leaf boxes
    std::vector<Box> children; // containers
    bool container = false;
};

// Only the boxes on the way to the edit lists, headers and sample tables are opened. Any other
// type stays a leaf, so its bytes go back unchanged even if it holds boxes of its own.
bool isContainer(std::uint32_t type) {
    for (auto t :
         {fourCC("moov"), fourCC("trak"), fourCC("mdia"), fourCC("minf"), fourCC("stbl"), fourCC("edts")})
        if (type == t)
            return true;
    return false;
}

// Numbers in the file are big-endian. Each byte is widened to unsigned before the shift, since a
// byte of 128 or more shifted by 24 would not fit a signed int.
std::uint32_t read32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint64_t read64(const std::uint8_t* p) {
    return std::uint64_t(read32(p)) << 32 | read32(p + 4);
}
void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}
void put64(Bytes& out, std::uint64_t v) {
    put32(out, std::uint32_t(v >> 32));
    put32(out, std::uint32_t(v));
}

// Splits `data` into boxes and calls itself for containers. The boxes must fill the range exactly:
// one to seven bytes left at the end make it fail. After a failure `out` may already hold some
// boxes, so callers drop the whole tree.
bool parse(const std::uint8_t* data, std::size_t size, std::vector<Box>& out) {
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 8)
            return false;
        std::uint64_t boxSize = read32(data + at);
        std::size_t header = 8;
        // A size of 1 means that the real size follows the type as 64 bits; 0 means that the box
        // runs to the end of the enclosing data.
        if (boxSize == 1) {
            if (size - at < 16)
                return false;
            boxSize = read64(data + at + 8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - at;
        }
        // The first test keeps `bodySize` from wrapping below zero and makes each round advance by
        // at least 8 bytes; the second keeps the body inside `data`.
        if (boxSize < header || boxSize > size - at)
            return false;
        Box box;
        box.type = read32(data + at + 4);
        const auto* body = data + at + header;
        const auto bodySize = std::size_t(boxSize - header);
        if (isContainer(box.type)) {
            box.container = true;
            if (!parse(body, bodySize, box.children))
                return false;
        } else {
            box.payload.assign(body, body + bodySize);
        }
        out.push_back(std::move(box));
        at += std::size_t(boxSize);
    }
    return true;
}

// Children are written first, because a box's size precedes its content. A body of 4 bytes gives a
// total of 12 in the short header. When the total passes 32 bits, the size field holds 1 and the
// long header adds 16 bytes to the body instead of 8.
void serialize(const Box& box, Bytes& out) {
    Bytes body;
    if (box.container)
        for (const auto& child : box.children)
            serialize(child, body);
    else
        body = box.payload;
    const auto total = body.size() + 8;
    if (total > UINT32_MAX) {
        put32(out, 1);
        put32(out, box.type);
        put64(out, body.size() + 16);
    } else {
        put32(out, std::uint32_t(total));
        put32(out, box.type);
    }
    out.insert(out.end(), body.begin(), body.end());
}

// Gives the first box of the type at this level only, or null. The pointer reaches into the vector
// and holds only while the vector is left unchanged.
Box* find(std::vector<Box>& boxes, std::uint32_t type) {
    for (auto& b : boxes)
        if (b.type == type)
            return &b;
    return nullptr;
}
const Box* find(const std::vector<Box>& boxes, std::uint32_t type) {
    for (const auto& b : boxes)
        if (b.type == type)
            return &b;
    return nullptr;
}

// Header boxes keep their times at fixed places that depend on the version (0: 32-bit, 1: 64-bit).
struct HeaderLayout {
    std::size_t timescaleAt; // 0 when the box has none
    std::size_t durationAt;
    bool wide;
};

// Finds the time fields of `mvhd`, `mdhd` and `tkhd`, and gives nothing for another type or a
// payload too short to hold the duration. In version 0, four bytes of version and flags and two
// 4-byte dates put the timescale at 12; with 8-byte dates it moves to 20.
std::optional<HeaderLayout> layout(const Box& box) {
    if (box.payload.size() < 4)
        return std::nullopt;
    const bool wide = box.payload[0] == 1;
    HeaderLayout l{};
    l.wide = wide;
    if (box.type == fourCC("mvhd") || box.type == fourCC("mdhd")) {
        l.timescaleAt = wide ? 20 : 12;
        l.durationAt = wide ? 24 : 16;
    } else if (box.type == fourCC("tkhd")) {
        l.timescaleAt = 0;
        l.durationAt = wide ? 28 : 20;
    } else {
        return std::nullopt;
    }
    // The duration is the last field used, so this one check also covers the timescale and the
    // track id before it.
    if (box.payload.size() < l.durationAt + (wide ? 8 : 4))
        return std::nullopt;
    return l;
}

// An unreadable header counts as 0, the same as a stored duration of 0.
std::int64_t headerDuration(const Box& box) {
    auto l = layout(box);
    if (!l)
        return 0;
    return l->wide ? std::int64_t(read64(&box.payload[l->durationAt])) : read32(&box.payload[l->durationAt]);
}

// 0 stands both for a box without a timescale and for one that cannot be read, so callers test for
// 0 before they divide by it.
std::uint32_t headerTimescale(const Box& box) {
    auto l = layout(box);
    return l && l->timescaleAt ? read32(&box.payload[l->timescaleAt]) : 0;
}

// Version 0 keeps creation and modification times and the duration in 32 bits; version 1 in 64.
void widen(Box& box) {
    if (box.payload[0] == 1)
        return;
    // `p` refers to the payload being replaced, so the new bytes are gathered apart and moved in
    // last. Nothing checks the length here: the box must be one that `layout` accepts.
    const auto& p = box.payload;
    Bytes out{1, p[1], p[2], p[3]};
    put64(out, read32(&p[4])); // creation
    put64(out, read32(&p[8])); // modification
    // A track header has its id and a reserved word between the dates and the duration, so its
    // duration moves from 20 to 28. In the other headers the timescale stands there, and the
    // duration moves from 16 to 24.
    if (box.type == fourCC("tkhd")) {
        out.insert(out.end(), p.begin() + 12, p.begin() + 20); // track id, reserved
        put64(out, read32(&p[20]));
        out.insert(out.end(), p.begin() + 24, p.end());
    } else {
        out.insert(out.end(), p.begin() + 12, p.begin() + 16); // timescale
        put64(out, read32(&p[16]));
        out.insert(out.end(), p.begin() + 20, p.end());
    }
    box.payload = std::move(out);
}

// Widens the header only when the value needs more than 32 bits. A header that is already wide
// stays wide, even for a small value.
void setHeaderDuration(Box& box, std::int64_t duration) {
    if (duration > std::int64_t(UINT32_MAX))
        widen(box);
    // This has to follow `widen`, which moves the duration; offsets taken earlier would point into
    // the wrong field.
    auto l = layout(box);
    if (!l)
        return;
    Bytes value;
    if (l->wide)
        put64(value, std::uint64_t(duration));
    else
        put32(value, std::uint32_t(duration));
    std::copy(value.begin(), value.end(), box.payload.begin() + std::ptrdiff_t(l->durationAt));
}

void setHeaderTimescale(Box& box, std::uint32_t timescale) {
    auto l = layout(box);
    if (!l || !l->timescaleAt)
        return;
    Bytes value;
    put32(value, timescale);
    std::copy(value.begin(), value.end(), box.payload.begin() + std::ptrdiff_t(l->timescaleAt));
}

// Gives (duration, media time) pairs as stored, without the rate that ends each entry. A missing
// or truncated list header gives no edits.
std::vector<std::pair<std::int64_t, std::int64_t>> readEdits(const Box& trak) {
    std::vector<std::pair<std::int64_t, std::int64_t>> edits;
    const auto* edts = find(trak.children, fourCC("edts"));
    const auto* elst = edts ? find(edts->children, fourCC("elst")) : nullptr;
    if (!elst || elst->payload.size() < 8)
        return edits;
    const auto& p = elst->payload;
    const bool wide = p[0] == 1;
    const std::size_t entrySize = wide ? 20 : 12;
    const std::size_t count = read32(&p[4]);
    // The stored count is trusted only as far as the payload reaches. With a count of 5 and 32
    // bytes of version 0, 8 + 2 * 12 = 32, so two entries are read.
    for (std::size_t i = 0; i < count && 8 + (i + 1) * entrySize <= p.size(); ++i) {
        const auto* e = &p[8 + i * entrySize];
        if (wide)
            edits.emplace_back(std::int64_t(read64(e)), std::int64_t(read64(e + 8)));
        else
            edits.emplace_back(read32(e), std::int32_t(read32(e + 4)));
    }
    return edits;
}

// The version applies to the whole list, so a single value beyond 32 bits makes every entry wide.
Box makeEdits(const std::vector<std::pair<std::int64_t, std::int64_t>>& edits) {
    bool wide = false;
    for (auto [duration, media] : edits)
        wide = wide || duration > std::int64_t(UINT32_MAX) || media > INT32_MAX || media < INT32_MIN;
    Box elst;
    elst.type = fourCC("elst");
    // The version is the top byte of this word and the flags, all zero, are the rest.
    put32(elst.payload, wide ? 0x01000000u : 0u);
    put32(elst.payload, std::uint32_t(edits.size()));
    for (auto [duration, media] : edits) {
        if (wide) {
            put64(elst.payload, std::uint64_t(duration));
            put64(elst.payload, std::uint64_t(media));
        } else {
            put32(elst.payload, std::uint32_t(duration));
            put32(elst.payload, std::uint32_t(std::int32_t(media)));
        }
        put32(elst.payload, 0x00010000); // rate 1.0
    }
    Box edts;
    edts.type = fourCC("edts");
    edts.container = true;
    edts.children.push_back(std::move(elst));
    return edts;
}

// Drops every old `edts` and puts one new box right behind the track header, or first when the
// track has none.
void replaceEdits(Box& trak, const std::vector<std::pair<std::int64_t, std::int64_t>>& edits) {
    auto& kids = trak.children;
    kids.erase(
        std::remove_if(kids.begin(), kids.end(), [](const Box& b) { return b.type == fourCC("edts"); }),
        kids.end());
    auto tkhd = std::find_if(kids.begin(), kids.end(), [](const Box& b) { return b.type == fourCC("tkhd"); });
    kids.insert(tkhd == kids.end() ? kids.begin() : tkhd + 1, makeEdits(edits));
}

// Null when any level on the way is missing, so callers need only one test.
Box* sampleTable(Box& trak) {
    auto* mdia = find(trak.children, fourCC("mdia"));
    auto* minf = mdia ? find(mdia->children, fourCC("minf")) : nullptr;
    return minf ? find(minf->children, fourCC("stbl")) : nullptr;
}

// Rounds to the nearest tick, halves away from zero, and lets the extreme 64-bit values through
// unconverted. 33,367 microseconds at timescale 30000 are 1001.01 ticks, so 1001. `timescale` must
// be above 0 and fit an int.
std::int64_t rescale(std::int64_t value, AVRational from, std::uint32_t timescale) {
    return av_rescale_q_rnd(value, from, AVRational{1, int(timescale)},
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// `offset` is where the box's header starts in the file, which is where `rewrite` puts the new
// index.
struct Moov {
    std::int64_t offset = 0;
    Box box;
};

// Steps over the top-level boxes by their headers alone, so the media data is never loaded,
// however large it is. Reaching the end without finding `moov` is an error.
Result<Moov> readMoov(const std::string& path, std::FILE* file) {
    const auto bad = [&] { return MediaError::reading(path, "it is not a QuickTime movie"); };
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0)
        return MediaError::reading(path, AVERROR(errno));
    const std::int64_t fileSize = st.st_size;
    std::int64_t at = 0;
    while (at < fileSize) {
        std::uint8_t header[16];
        if (::fseeko(file, at, SEEK_SET) != 0 || std::fread(header, 1, 8, file) != 8)
            return bad();
        std::uint64_t size = read32(header);
        std::size_t headerSize = 8;
        if (size == 1) {
            if (std::fread(header + 8, 1, 8, file) != 8)
                return bad();
            size = read64(header + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = std::uint64_t(fileSize - at);
        }
        // Keeps the next step inside the file and the body size from wrapping; a truncated file
        // fails here.
        if (size < headerSize || size > std::uint64_t(fileSize - at))
            return bad();
        if (read32(header + 4) == fourCC("moov")) {
            // The index must end the file, so that it can change its length without moving or
            // overwriting another box. Media data before it stays put, and the sample offsets
            // stored in the index remain right. The limit of 1 GiB bounds the memory taken on the
            // word of a size field. Both rules hold for plain reading too.
            if (at + std::int64_t(size) != fileSize || size > (std::uint64_t(1) << 30))
                return bad();
            // The file position is already just past the short or long header, so the body follows
            // without another seek.
            Bytes body(size - headerSize);
            if (std::fread(body.data(), 1, body.size(), file) != body.size())
                return bad();
            Moov moov;
            moov.offset = at;
            moov.box.type = fourCC("moov");
            moov.box.container = true;
            if (!parse(body.data(), body.size(), moov.box.children))
                return bad();
            return moov;
        }
        at += std::int64_t(size);
    }
    return bad();
}

// The order in the file is the numbering that `TrackChange::track` uses. The pointers hold as long
// as boxes are neither added to nor removed from the movie box itself.
std::vector<Box*> tracks(Box& moov) {
    std::vector<Box*> result;
    for (auto& b : moov.children)
        if (b.type == fourCC("trak"))
            result.push_back(&b);
    return result;
}

// A missing box leaves its facts at 0, so a damaged track is still listed and the others keep
// their numbers.
TrackFacts facts(const Box& trak) {
    TrackFacts f;
    if (const auto* tkhd = find(trak.children, fourCC("tkhd"))) {
        f.duration = headerDuration(*tkhd);
        auto l = layout(*tkhd);
        // The id follows the two dates: 4 + 2 * 4 = 12, or 4 + 2 * 8 = 20 in version 1.
        if (l)
            f.id = read32(&tkhd->payload[l->wide ? 20 : 12]);
    }
    if (const auto* mdia = find(trak.children, fourCC("mdia"))) {
        if (const auto* mdhd = find(mdia->children, fourCC("mdhd"))) {
            f.timescale = headerTimescale(*mdhd);
            f.mediaDuration = headerDuration(*mdhd);
        }
        if (const auto* hdlr = find(mdia->children, fourCC("hdlr")); hdlr && hdlr->payload.size() >= 12)
            f.handler = read32(&hdlr->payload[8]);
    }
    f.edits = readEdits(trak);
    return f;
}

} // namespace

Result<MovieFacts> readMovie(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return MediaError::reading(path, AVERROR(errno));
    auto moov = readMoov(path, file.get());
    if (!moov)
        return moov.error();
    MovieFacts movie;
    if (const auto* mvhd = find(moov->box.children, fourCC("mvhd"))) {
        movie.timescale = headerTimescale(*mvhd);
        movie.duration = headerDuration(*mvhd);
    }
    for (auto* trak : tracks(moov->box))
        movie.tracks.push_back(facts(*trak));
    return movie;
}

// Everything is checked and changed in memory first, so a refused change leaves the file as it
// was. The timescale comes first, because new edits are converted to it, and the movie's duration
// last, because it depends on the tracks.
Status rewrite(const std::string& path, const std::vector<TrackChange>& changes,
               std::optional<std::uint32_t> movieTimescale) {
    // This mode opens an existing file for reading and writing without emptying it or creating a
    // new one.
    File file(std::fopen(path.c_str(), "r+b"));
    if (!file)
        return MediaError::writing(path, AVERROR(errno));
    auto moov = readMoov(path, file.get());
    if (!moov)
        return moov.error();
    const auto bad = [&] { return MediaError::reading(path, "it is not a QuickTime movie"); };

    auto* mvhd = find(moov->box.children, fourCC("mvhd"));
    if (!mvhd || !layout(*mvhd) || headerTimescale(*mvhd) == 0)
        return bad();
    const std::uint32_t oldScale = headerTimescale(*mvhd);
    const std::uint32_t scale = movieTimescale.value_or(oldScale);
    // `AVRational` holds ints, so a larger timescale would turn negative in `rescale`.
    if (scale == 0 || scale > INT_MAX)
        return bad();
    auto traks = tracks(moov->box);

    // A new movie timescale converts what the other tracks keep.
    if (scale != oldScale) {
        setHeaderTimescale(*mvhd, scale);
        for (auto* trak : traks) {
            auto edits = readEdits(*trak);
            if (!edits.empty()) {
                // Only the duration is in movie ticks; the media time counts the track's own ticks
                // and stays. Going from 1000 to 600, a duration of 2500 becomes 1500.
                for (auto& e : edits)
                    e.first = rescale(e.first, AVRational{1, int(oldScale)}, scale);
                replaceEdits(*trak, edits);
            }
            if (auto* tkhd = find(trak->children, fourCC("tkhd")))
                setHeaderDuration(*tkhd, rescale(headerDuration(*tkhd), AVRational{1, int(oldScale)}, scale));
        }
    }

    for (const auto& change : changes) {
        if (change.track < 0 || std::size_t(change.track) >= traks.size())
            return bad();
        auto& trak = *traks[std::size_t(change.track)];
        auto* mdia = find(trak.children, fourCC("mdia"));
        auto* mdhd = mdia ? find(mdia->children, fourCC("mdhd")) : nullptr;
        auto* tkhd = find(trak.children, fourCC("tkhd"));
        if (!mdhd || !tkhd || !layout(*mdhd) || !layout(*tkhd) || headerTimescale(*mdhd) == 0 ||
            headerTimescale(*mdhd) > INT_MAX)
            return bad();
        const auto mediaScale = headerTimescale(*mdhd);

        // The number of samples stands in `stsz` behind version, flags and common size, at byte 8.
        // The new list must match it, or the time table would describe more or fewer samples than
        // the track has.
        if (change.sampleDurations) {
            auto* stbl = sampleTable(trak);
            auto* stsz = stbl ? find(stbl->children, fourCC("stsz")) : nullptr;
            auto* stts = stbl ? find(stbl->children, fourCC("stts")) : nullptr;
            if (!stsz || !stts || stsz->payload.size() < 12 ||
                read32(&stsz->payload[8]) != change.sampleDurations->size())
                return bad();
            // Ends are converted, not each duration, so rounding never drifts.
            std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
            // Three samples of 33,333 microseconds at timescale 1000 end at 33, 67 and 100, which
            // gives durations of 33, 34 and 33. Rounded one by one they would add up to 99.
            std::int64_t sum = 0, previousEnd = 0;
            for (auto d : *change.sampleDurations) {
                sum += d;
                const auto end = rescale(sum, change.sampleBase, mediaScale);
                const auto delta = end - previousEnd;
                previousEnd = end;
                // A negative duration can make an end fall behind the one before, and the table
                // has no way to store that.
                if (delta < 0 || delta > std::int64_t(UINT32_MAX))
                    return bad();
                // Equal neighbours share one entry of count and duration: 40, 40, 40, 20 becomes
                // (3, 40), (1, 20).
                if (!runs.empty() && runs.back().second == std::uint32_t(delta))
                    ++runs.back().first;
                else
                    runs.emplace_back(1, std::uint32_t(delta));
            }
            stts->payload.clear();
            put32(stts->payload, 0);
            put32(stts->payload, std::uint32_t(runs.size()));
            for (auto [count, delta] : runs) {
                put32(stts->payload, count);
                put32(stts->payload, delta);
            }
            // The last end is the sum of all the stored durations, so the media header agrees with
            // the table to the tick.
            setHeaderDuration(*mdhd, previousEnd);
        }

        if (change.edits) {
            std::vector<std::pair<std::int64_t, std::int64_t>> edits;
            std::int64_t total = 0;
            for (const auto& e : *change.edits) {
                const auto duration = rescale(e.duration, e.base, scale);
                const auto media =
                    e.mediaTime == Edit::emptyEdit ? -1 : rescale(e.mediaTime, e.mediaBase, mediaScale);
                if (duration < 0 || media < -1)
                    return bad();
                // The converted durations are added up, not the originals, so the total is exactly
                // what the stored entries add up to.
                total += duration;
                edits.emplace_back(duration, media);
            }
            replaceEdits(trak, edits);
            setHeaderDuration(*tkhd, total);
        }
    }

    // The movie lasts as long as its longest track header says, whether or not the changes touched
    // that track.
    std::int64_t longest = 0;
    for (auto* trak : tracks(moov->box))
        if (const auto* tkhd = find(trak->children, fourCC("tkhd")))
            longest = std::max(longest, headerDuration(*tkhd));
    setHeaderDuration(*mvhd, longest);

    Bytes out;
    serialize(moov->box, out);
    // A short write need not set `errno`; clearing it first keeps a stale value out of the
    // message, and EIO is reported instead.
    errno = 0;
    if (::fseeko(file.get(), moov->offset, SEEK_SET) != 0 ||
        std::fwrite(out.data(), 1, out.size(), file.get()) != out.size() || std::fflush(file.get()) != 0)
        return MediaError::writing(path, AVERROR(errno ? errno : EIO));
    // A shorter index leaves the old one's tail behind it. Only then is the file cut: FAT by FUSE refuses a
    // truncation that does not shorten the file.
    const std::int64_t end = moov->offset + std::int64_t(out.size());
    // The size is asked for after the flush, since bytes still in the stream's buffer would not be
    // counted. With an offset of 1000 and 400 new bytes the end is 1400; an old size of 1450 is
    // then cut by 50.
    struct stat written {};
    if (::fstat(::fileno(file.get()), &written) != 0 ||
        (written.st_size > end && ::ftruncate(::fileno(file.get()), end) != 0))
        return MediaError::writing(path, AVERROR(errno ? errno : EIO));
    // `release` gives up ownership before the close, so the file is closed once and its result can
    // be reported.
    if (std::fclose(file.release()) != 0)
        return MediaError::writing(path, AVERROR(errno ? errno : EIO));
    return success();
}

} // namespace media::quicktime
