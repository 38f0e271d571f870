// Writes a composition (re-encoded with a preset) or a range of a movie (copied, frame-exact) to a file,
// on a worker thread of its own, with progress and cancel readable from any thread.
#pragma once

#include <Media/Asset.h>
#include <Media/Composition.h>
#include <Media/CopyPlanner.h>
#include <Media/FileType.h>
#include <Media/FrameGrid.h>
#include <Media/MediaError.h>
#include <Media/PitchAlgorithm.h>
#include <Media/VideoComposition.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace media {

enum class Preset {
    highestQuality,     // H.264 and AAC (also the short, at its render size)
    hevcHighestQuality, // HEVC tagged hvc1 and AAC
    proRes422LPCM,      // ProRes 422 and 16-bit PCM; QuickTime movies only
    passthrough,        // the source's own packets, frame-exact
};

// The raw values are the ones the self-test prints ("status 4: no error").
enum class ExportStatus { unknown = 0, waiting = 1, exporting = 2, completed = 3, failed = 4, cancelled = 5 };

class ExportSession {
public:
    // Nothing when the preset cannot serve: its encoder is missing, there is no track, or (pass-through)
    // the composition is not pieces of one movie that can be copied exactly.
    static std::unique_ptr<ExportSession> make(CompositionPtr composition, Preset preset);
    // A movie file; with `timeRange` set, only that range of it. A pass-through copy plans its range when it
    // starts and fails with the planner's reason; nothing when no range of the movie can be copied.
    static std::unique_ptr<ExportSession> make(AssetPtr asset, Preset preset);
    // The presets that can serve this composition.
    static std::vector<Preset> exportPresets(const CompositionPtr& composition);

    // Stops a running export and waits for its worker.
    ~ExportSession();
    ExportSession(const ExportSession&) = delete;
    ExportSession& operator=(const ExportSession&) = delete;

    // Settings, read when the export starts.
    std::optional<TimeRange> timeRange;
    VideoCompositionPtr videoComposition;
    // The build's frame grid of the composition drawn by `videoComposition`; worked out here when null.
    FrameGridPtr frameGrid;
    PitchAlgorithm audioTimePitchAlgorithm = PitchAlgorithm::varispeed;
    std::string outputPath;
    FileType outputFileType = FileType::mpeg4;

    // Starts the export on a worker thread; `done` runs there once it has ended in any way. A session
    // exports once: later calls only call `done`.
    void exportAsynchronously(std::function<void()> done);
    ExportStatus status() const { return status_.load(); }
    std::optional<MediaError> error() const;
    float progress() const { return progress_.load(); }
    // Stops within one frame's work; the status becomes cancelled and no file is left.
    void cancelExport() { cancel_ = true; }

    Preset preset() const { return preset_; }

private:
    ExportSession() = default;
    struct Job;
    void run(const Job& job);
    Status encode(const Job& job);
    Status copy(const Job& job);

    CompositionPtr composition_;
    AssetPtr asset_;
    Preset preset_ = Preset::highestQuality;
    std::optional<CopyPlan> plan_;

    std::atomic<ExportStatus> status_{ExportStatus::unknown};
    std::atomic<float> progress_{0};
    std::atomic<bool> cancel_{false};
    mutable std::mutex errorLock_;
    std::optional<MediaError> error_;
    std::thread worker_;
};

} // namespace media
