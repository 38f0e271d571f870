// The edit's values: movies, pieces, markers, the selection, and the reel that gathers them.
#pragma once

#include <VantrelKit/Uuid.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VantrelKit {

using Micros = std::int64_t; // 1 s = 1'000'000
using Bytes = std::vector<std::uint8_t>;

// One source movie file.
struct Media {
    Uuid id;
    std::string path;
    std::optional<Bytes> bookmark; // carried along, never read here
    friend bool operator==(const Media&, const Media&) = default;
};

// One span of a source movie, placed on the timeline; it plays at speed sourceDuration / timelineDuration.
struct Piece {
    Uuid id;
    Uuid media;
    Micros sourceStart = 0;
    Micros sourceDuration = 0;
    Micros timelineDuration = 0;
    friend bool operator==(const Piece&, const Piece&) = default;
};

struct Mark {
    Uuid id;
    Micros at = 0;
    std::string name;
    friend bool operator==(const Mark&, const Mark&) = default;
};

struct Selection {
    Micros start = 0;
    Micros end = 0;
    Micros length() const noexcept;
    friend bool operator==(const Selection&, const Selection&) = default;
};

// Which movie, and which time in it, plays at a timeline time.
struct Location {
    Uuid media;
    Micros sourceTime = 0;
    friend bool operator==(const Location&, const Location&) = default;
};

// What the clipboard holds between windows.
struct Scrap {
    std::vector<Media> media;
    std::vector<Piece> pieces;

    // The plain sum of the pieces' timeline durations; negative ones count.
    Micros duration() const noexcept;
    static Scrap wholeFile(std::string path, Micros duration);
    // Retimed so that its pieces last `to` in all; never nothing.
    Scrap scaled(Micros to) const;

    friend bool operator==(const Scrap&, const Scrap&) = default;
};

// The whole edit. Reel{} is the empty reel.
struct Reel {
    std::vector<Media> media;
    std::vector<Piece> pieces;
    std::vector<Mark> marks;
    std::optional<Selection> selection;
    Micros playhead = 0;
    std::int64_t quarterTurns = 0;
    bool flipHorizontal = false;
    bool flipVertical = false;
    bool loop = false;
    bool playSelectionOnly = false;
    bool videoEnabled = true;
    bool audioEnabled = true;
    friend bool operator==(const Reel&, const Reel&) = default;

    // The sum of max(0, timelineDuration).
    Micros duration() const noexcept;
    static Reel opened(std::string path, Micros duration);
    std::optional<Location> location(Micros at) const noexcept;

    // Selection, playhead and markers. Nothing means refused or unchanged.
    std::optional<Reel> selectingAll() const;
    std::optional<Reel> clearedSelection() const;
    Reel stepping(Micros by) const;
    Reel jumpingToStart() const;
    Reel jumpingToEnd() const;
    std::optional<Reel> nudgingSelection(Micros by) const;
    std::optional<Reel> settingIn(Micros at) const;
    std::optional<Reel> settingOut(Micros at) const;
    std::optional<Reel> withSelection(Micros from, Micros to) const;
    std::optional<Reel> addingMark(std::optional<std::string> named = std::nullopt) const;
    std::optional<Reel> removingMark(const Uuid& id) const;
    std::optional<Reel> renamingMark(const Uuid& id, std::string to) const;

    // Cut, copy and paste.
    std::optional<Scrap> copying(Micros from, Micros to) const;
    std::optional<Scrap> copyingSelection() const;
    std::optional<Reel> removing(Micros from, Micros to) const;
    std::optional<std::pair<Reel, Scrap>> cuttingSelection() const; // the reel, then the scrap
    std::optional<Reel> deletingSelection() const;
    std::optional<Reel> inserting(const Scrap& scrap, Micros at) const;
    std::optional<Reel> pasting(const Scrap& scrap) const;
    std::optional<Reel> replacing(Micros from, Micros to, const Scrap& with) const;
    std::optional<Reel> pastingAtEnd(const Scrap& scrap) const;

    // Fit, trim and split. Peaks are the reel's sound levels, one per equal bucket of its duration.
    std::optional<Reel> fitting(const Scrap& scrap) const;
    std::optional<Reel> trimmingToSelection() const;
    std::optional<Reel> splitting(const std::vector<Micros>& at) const;
    std::optional<Reel> splittingAtPlayhead() const;
    std::optional<Reel> snappingToSound(const std::vector<float>& peaks) const;
    std::optional<Reel> trimmingSilence(const std::vector<float>& peaks) const;
};

// x * y / z in double precision, rounded half away from zero; 0 when any argument is 0 or negative.
Micros proportional(Micros x, Micros y, Micros z) noexcept;

// The stored form of a reel: one JSON object, UTF-8.
struct StoredFormError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keys come out sorted; absent values are left out. Throws StoredFormError when a path or a marker name is
// not valid UTF-8, or an integer lies beyond +-(2^53 - 1), rather than writing what would not read back.
std::string encodeReel(const Reel& reel, int indent = -1);
// Nothing on any failure (bad JSON, a missing or mistyped key, a bad UUID or Base64 text, an integer beyond
// +-(2^53 - 1)); never a partial reel. `error`, when given, receives the reason.
std::optional<Reel> decodeReel(std::string_view json, std::string* error = nullptr) noexcept;

} // namespace VantrelKit
