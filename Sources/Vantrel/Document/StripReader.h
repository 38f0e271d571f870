// What the filmstrip shows of an edit: up to 32 thumbnails and 900 sound levels, read straight from the
// source movies. Blocking: call on a worker thread.
#pragma once

#include <Vantrel/Services/FilmFrame.h>
#include <VantrelKit/Reel.h>

#include <QList>

#include <cstdint>
#include <functional>
#include <vector>

namespace vantrel::StripReader {

inline constexpr int maximumFrames = 32;
inline constexpr int levelCount = 900;
inline constexpr VantrelKit::Micros frameSpacing = 2'000'000; // one thumbnail per whole two seconds

// Asked between pictures and sound buffers: true when nobody wants the result any more, which ends the read
// early (what it gives then is not used).
using Stale = std::function<bool()>;

// The timeline times of the thumbnails of a reel this long: i·D/n for n = clamp(D / 2 s, 1, 32).
std::vector<VantrelKit::Micros> frameTimes(VantrelKit::Micros duration);
// The thumbnails in timeline order; one that cannot be read is left out.
QList<FilmFrame> readFrames(const VantrelKit::Reel& reel, const Stale& stale = {});

// The level of one buffer of interleaved signed 16-bit samples: the largest |sample| / 32768 over about 32
// evenly spaced samples.
float bufferLevel(const std::int16_t* samples, std::size_t count);
// The 900 levels, each run of a buffer's samples lending its level to the bucket its own time falls in;
// silence and unreadable sources stay 0.
std::vector<float> readLevels(const VantrelKit::Reel& reel, const Stale& stale = {});

} // namespace vantrel::StripReader
