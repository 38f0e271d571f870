// A composition played through the one renderer: pictures on the edit's frame grid, sound in
// consecutive blocks, so playback shows exactly what export and stills show.
#pragma once

#include <Media/Composition.h>
#include <Media/FrameGrid.h>
#include <Media/PictureImage.h>
#include <Media/PlaybackSource.h>
#include <Media/Renderer.h>
#include <Media/VideoComposition.h>

#include <memory>

namespace media {

class CompositionSource final : public PlaybackSource {
public:
    // `frames` is the build's frame grid of this composition, when it has one.
    CompositionSource(CompositionPtr composition, VideoCompositionPtr video, PitchAlgorithm pitch,
                      FrameGridPtr frames = nullptr);
    ~CompositionSource() override;

    Result<SourceInfo> open(Hooks hooks) override;
    Result<bool> seek(Micros target, Micros before, Micros after) override;
    Result<std::optional<Picture>> nextPicture(Micros late) override;
    Result<std::optional<SoundChunk>> nextSound() override;
    void setSkipping(bool) override {}
    void setPictureBox(QSize box) override;

private:
    void settleGrid();
    Micros frameTime(std::int64_t index) const;
    std::int64_t frameAfter(Micros t) const; // the index of the first grid time after t
    Result<Picture> draw(Micros t, Micros before, Micros after, Scaling scaling);

    CompositionPtr composition_;
    VideoCompositionPtr video_;
    PitchAlgorithm pitch_;
    std::unique_ptr<Renderer> renderer_;
    PictureImage images_;
    QSize box_;
    SourceInfo info_;
    FrameGridPtr grid_;
    Micros duration_ = 0;
    std::optional<Picture> landed_; // the seek's picture, handed out first
    std::int64_t nextFrame_ = 0;
    std::int64_t nextSample_ = 0;
    std::int64_t endSample_ = 0;
};

} // namespace media
