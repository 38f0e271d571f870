// Internal: the piece splitter and the media merger that the cutting, pasting and fitting edits share.
#pragma once

#include <VantrelKit/Reel.h>

#include <string>
#include <utility>
#include <vector>

namespace VantrelKit::detail {

// Cuts the first piece strictly under t (of positive durations) in two; the right half gets a new id. A piece
// whose source offset rounds onto its edge stays whole.
std::vector<Piece> split(const std::vector<Piece>& pieces, Micros t);

// Brings a scrap's movies and pieces into a media list: movies merge by standardised path, new movies and
// every piece get new ids.
std::pair<std::vector<Media>, std::vector<Piece>> absorb(const std::vector<Media>& media, const Scrap& scrap);

// "." and ".." resolved and a trailing "/" dropped, without touching the disk.
std::string standardizedPath(const std::string& path);

// The reel's duration of a piece list: the sum of max(0, timelineDuration).
Micros lengthOf(const std::vector<Piece>& pieces) noexcept;

} // namespace VantrelKit::detail
