// The filmstrip's thumbnails and sound levels, read after each successful rebuild on worker threads and
// published only while their rebuild is still the newest.
#include <Vantrel/Document/PlayerModel.h>

#include <Vantrel/Document/StripReader.h>
#include <Vantrel/Services/Continuation.h>

#include <QtConcurrent>

namespace vantrel {

namespace {

constexpr VantrelKit::Micros beatGap = 350'000;

}

// A read stops as soon as a newer rebuild (or the document's end) makes its result useless, so quick edits on
// a long reel do not pile up hour-long reads.
void PlayerModel::loadFrames(const VantrelKit::Reel& reel, int generation) {
    const auto newest = newestGeneration_;
    continueOn(QtConcurrent::run([reel, newest, generation] {
                   return StripReader::readFrames(reel, [&] { return newest->load() != generation; });
               }),
               this, [this, generation](QList<FilmFrame> frames) {
                   if (generation == buildGen_)
                       putFrames(std::move(frames));
               });
}

void PlayerModel::loadPeaks(const VantrelKit::Reel& reel, int generation) {
    const auto newest = newestGeneration_;
    continueOn(QtConcurrent::run([reel, newest, generation] {
                   return StripReader::readLevels(reel, [&] { return newest->load() != generation; });
               }),
               this, [this, generation, reel](std::vector<float> levels) {
                   if (generation != buildGen_)
                       return;
                   auto beats = VantrelKit::Pulse::beats(levels, reel.duration(), beatGap);
                   peaksReel_ = reel;
                   putPeaks(std::move(levels), std::move(beats));
               });
}

void PlayerModel::emptyStrip() {
    putFrames({});
    putPeaks({}, {});
    peaksReel_.reset();
}

} // namespace vantrel
