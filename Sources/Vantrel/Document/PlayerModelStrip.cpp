// The filmstrip's thumbnails and sound levels, read after each successful rebuild on worker threads and
// published only while their rebuild is still the newest.
#include <Vantrel/Document/PlayerModel.h>

#include <Vantrel/Document/StripReader.h>

#include <QtConcurrent>

namespace vantrel {

namespace {

constexpr VantrelKit::Micros beatGap = 350'000;

}

void PlayerModel::loadFrames(const VantrelKit::Reel& reel, int generation) {
    QtConcurrent::run([reel] {
        return StripReader::readFrames(reel);
    }).then(this, [this, generation](QList<FilmFrame> frames) {
        if (generation == buildGen_)
            putFrames(std::move(frames));
    });
}

void PlayerModel::loadPeaks(const VantrelKit::Reel& reel, int generation) {
    QtConcurrent::run([reel] {
        return StripReader::readLevels(reel);
    }).then(this, [this, generation, reel](std::vector<float> levels) {
        if (generation != buildGen_)
            return;
        auto beats = VantrelKit::Pulse::beats(levels, reel.duration(), beatGap);
        peaksReel_ = reel;
        putPeaks(std::move(levels), std::move(beats));
    });
}

} // namespace vantrel
