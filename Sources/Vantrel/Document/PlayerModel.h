// The document of one player window: the edit, the player that plays it, and what the window's views show.
// Main thread only. One object spread over several files, one per concern: state and playback
// (PlayerModel.cpp), transport and keys, opening and rebuilding, edits, the project file, the filmstrip
// loaders, and export and hand-offs.
#pragma once

#include <Media/FrameGrid.h>
#include <Media/MediaError.h>
#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/DocumentWindow.h>
#include <Vantrel/Document/ExportEngine.h>
#include <Vantrel/Look/EditTool.h>
#include <Vantrel/Services/Delivery.h>
#include <Vantrel/Services/FilmFrame.h>
#include <VantrelKit/VantrelKit.h>

#include <Media/SoundOutput.h>

#include <QDeadlineTimer>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QImage;
class QKeyEvent;
class QTimer;
class QUndoStack;

namespace media {
class ExportSession;
class PlaybackClock;
class Player;
} // namespace media

namespace desktop {
class RecentDocuments;
}

namespace vantrel {

class Prompter;
class ReelStep;
class WenloSettings;

// The answer to the close question.
enum class CloseAnswer {
    cancel,   // keep the window; stop a quit
    proceed,  // nothing is lost: clean, or just saved
    discarded // the cuts were given up; the document is already clean
};

// What a document reads its preferences and recent documents from, and whom it asks. Empty fields take the
// application's own.
struct DocumentEnvironment {
    WenloSettings* settings = nullptr;
    desktop::RecentDocuments* recent = nullptr;
    Prompter* prompter = nullptr;                      // null: Prompter::installed() at each question
    std::shared_ptr<const media::PlaybackClock> clock; // null: playback follows the sound device
    media::SoundDeviceMaker sound;                     // null: the system's sound device
};

// What an undo step does to the shared clipboard: leave it, or put back what it held.
struct ClipboardUndo {
    bool restore = false;
    std::optional<VantrelKit::Scrap> scrap;
    static ClipboardUndo leave() { return {}; }
    static ClipboardUndo restoring(std::optional<VantrelKit::Scrap> scrap) {
        return {true, std::move(scrap)};
    }
};

class PlayerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)
    Q_PROPERTY(bool remote READ remote NOTIFY remoteChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeTextChanged)

public:
    using Micros = VantrelKit::Micros;
    using Reel = VantrelKit::Reel;
    using Change = std::function<std::optional<Reel>(const Reel&)>;

    explicit PlayerModel(QObject* parent = nullptr);
    explicit PlayerModel(DocumentEnvironment environment, QObject* parent = nullptr);
    ~PlayerModel() override;
    PlayerModel(const PlayerModel&) = delete;
    PlayerModel& operator=(const PlayerModel&) = delete;

    // Every document alive, oldest first.
    static QList<PlayerModel*> living();

    // ---- Fields
    const VantrelKit::Uuid& id() const { return id_; }
    const Reel& reel() const { return reel_; }
    // A view's direct assignment: published at once; no undo, not dirty, no rebuild, no seek.
    void setReel(Reel reel);
    QString title() const { return title_; }
    bool playing() const { return playing_; }
    VantrelKit::Readout readout() const { return readout_; }
    double frameRate() const { return frameRate_; }
    QSizeF pictureSize() const { return pictureSize_; }
    QString videoCodec() const { return videoCodec_; }
    QString audioCodec() const { return audioCodec_; }
    QString message() const { return message_; }
    bool problem() const { return problem_; }
    bool busy() const { return busy_; }
    // A camera or screen take records in one of the window's sheets: a movie being written, as Quit sees it
    // (busy stays the export's).
    bool recordingTake() const { return recordingTake_; }
    void setRecordingTake(bool on) {
        if (recordingTake_ != on) {
            recordingTake_ = on;
            emit recordingTakeChanged(on);
        }
    }
    double progress() const { return progress_; }
    const QList<FilmFrame>& frames() const { return frames_; }
    const std::vector<float>& peaks() const { return peaks_; }
    const std::vector<Micros>& beats() const { return beats_; }
    PictureFit pictureFit() const { return pictureFit_; }
    bool remote() const { return remote_; }
    bool dirty() const { return dirty_; }
    // The quit procedure puts back the dirty flag of documents whose cuts it had given up.
    void setDirty(bool dirty);
    bool showLocation() const { return showLocation_; }
    bool showCamera() const { return showCamera_; }
    bool showScreen() const { return showScreen_; }
    bool showPhotos() const { return showPhotos_; }
    void setShowLocation(bool shown);
    void setShowCamera(bool shown);
    void setShowScreen(bool shown);
    void setShowPhotos(bool shown);
    QString cameraID() const { return cameraID_; }
    void setCameraID(const QString& id);
    // A written movie waiting for the share menu; empty when none.
    QUrl shareURL() const { return shareURL_; }
    void setShareURL(const QUrl& url);
    double volume() const { return volume_; }
    // The volume slider: stores the volume; the player plays at it, or at 0 while muted.
    void setVolume(double volume);
    bool muted() const { return muted_; }
    // The player the stage shows: another one once the window has been parked (playerChanged).
    media::Player& player() const { return *player_; }
    Bench* bench() const { return bench_; }
    void setBench(Bench* bench);
    // The window's undo history; the document owns it, the shell groups the windows' stacks.
    QUndoStack* undoStack() const { return undoStack_; }
    // The history the Edit menu's Undo and Redo work on: none while a stream shows, whose empty reel must
    // not move it (an edit after the stream would throw the undone steps away).
    QUndoStack* undoTarget() const { return remote_ ? nullptr : undoStack_; }
    DocumentWindow* window() const { return window_; }
    void setWindow(DocumentWindow* window);
    bool scrubbing() const { return scrubbing_; }
    void setScrubbing(bool on) { scrubbing_ = on; }
    Prompter* prompter() const;
    void setPrompter(Prompter* prompter) { environment_.prompter = prompter; }
    WenloSettings& settings() const;
    desktop::RecentDocuments& recent() const;
    // The running export or short, and its partial file; null and empty when none runs.
    media::ExportSession* session() const;
    QString unfinished() const { return unfinished_; }
    // The generation of the newest rebuild.
    int buildGeneration() const { return buildGen_; }
    // 0 paused, 1 playing, 2/4/8 forward and -1/-2/-4/-8 backward shuttle.
    double shuttleSpeed() const { return shuttleSpeed_; }

    // ---- Derived
    bool canCut() const;
    bool canPaste() const;
    bool hasMovie() const;
    QString timeText() const;
    QString statusText() const;
    // Whether retimed sound keeps its pitch for this reel: the preference is on and a piece is retimed.
    bool holdsPitch(const Reel& reel) const;
    // The content size of a window showing a picture at a fit and backing scale; nothing for `fit` or
    // without a picture.
    static std::optional<QSize> contentSizeFor(QSizeF picture, PictureFit fit, double scale);

    // ---- Playback
    void play();
    void pause();
    void playFromIn();
    void jump(Micros to);
    void bumpVolume(double change);
    void toggleMute();
    void cycleReadout();
    void toggleLoop();
    void toggleSelectionOnly();
    void applyPicture(PictureFit fit);
    void previewPlayhead(Micros time);
    void previewSelection(Micros from, Micros to);
    // A failure in the status line.
    void fail(const QString& sentence);
    // An ordinary sentence in the status line.
    void say(const QString& sentence);

    // ---- Parking
    // The window is parked: the player goes with its item's decoders and pictures and its sound device, and
    // the filmstrip's thumbnails with it; the edit, its history, the playhead and the sound levels stay.
    // Nothing is built or played until the window is shown again.
    void letMediaGo();
    // The window is shown again: the movie is built anew and shown at the playhead the document kept.
    void takeMediaBack();
    bool mediaLetGo() const { return mediaLetGo_; }

    // ---- Transport and keys
    void shuttle(int direction);
    void step(Micros amount);
    void jumpStart();
    void jumpEnd();
    // One frame at the playhead, at least 1 µs, forward (or backward, for a direction below 0): a step by it
    // shows the next (or the previous) frame of the built movie.
    Micros frameStep(int direction = 1) const;
    // A key press the window did not keep; true when it was used.
    bool handle(const QKeyEvent& event);
    // Whether handle() uses this key, so the window can claim it before shortcuts see it.
    static bool isDocumentKey(const QKeyEvent& event);

    // ---- Opening and rebuilding
    // Opens a movie or (by its extension) a project, asking about unsaved cuts first. Returns at once; the
    // future ends when the opening has.
    QFuture<void> open(const QString& path);
    void openPanel();
    void openLocation(const QString& text);
    // The first dropped file: inserted into an open movie, else opened. Drops are handled one after the
    // other in the order they came.
    void receiveDrop(const QList<QUrl>& urls);
    // An opening or a dropped file is still being read: the window is not empty even if its reel is.
    bool isOpening() const { return openings_ > 0 || dropRunning_ || !drops_.isEmpty(); }

    // ---- Edits with undo
    // The generic undoable edit: refused on a stream; nothing recorded when the change gives nothing or the
    // same reel.
    void edit(const QString& name, const Change& change);
    // Makes a filmstrip drag one undoable change.
    void commit(const QString& name, const Reel& before);
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void pasteAtEnd();
    void fitIntoSelection();
    void deleteSelection();
    void trim();
    void split();
    void setIn();
    void setOut();
    void selectAll();
    void selectNone();
    void addMark();
    void rotate(bool clockwise);
    void flip(bool horizontal);
    void setVideoEnabled(bool on);
    void setAudioEnabled(bool on);
    void snapToSilence();
    void trimSilence();
    void cutOnTheBeat();
    void removeMark(const VantrelKit::Uuid& id);
    void renameMark(const VantrelKit::Uuid& id, const QString& name);

    // ---- Project file and the close question
    // The project save panel; true only when the project was written.
    bool saveProjectModal();
    CloseAnswer confirmClose();
    // Writes the current reel as a project file, atomically: success, or the error's text.
    media::Result<std::monostate, QString> writeProject(const QString& path) const;

    // ---- Export and hand-offs
    void copyFrame();
    void exportInteractive();
    void exportStillInteractive();
    void makeShort();
    void beginCamera(const std::optional<QString>& cameraID);
    void pullScreen(); // the screen sheet, unless a movie is being written
    void pullPhotos(); // likewise the Photos sheet
    void pullFromVolume(const std::optional<QString>& folder);
    void pushToFolder(const std::optional<QString>& startingAt);
    void pushToApp();
    void pushToSavedApp(const QString& path, const QString& name);
    void post(const QString& named);
    void postToSavedApp(const QString& path, const QString& name);
    void postCopy();
    void postOther();
    // Hands a posted movie to the mail program; one that cannot start, or gives up, is said in the status
    // line.
    void mailPosted(const QString& path);

signals:
    // Anything of the reel but the playhead alone.
    void reelChanged();
    void playheadChanged(qint64 playhead);
    void titleChanged();
    void statusTextChanged(); // message, problem flag, selection, length, readout or frame rate
    void timeTextChanged();   // playhead, length, readout or frame rate
    void busyChanged(bool busy);
    void recordingTakeChanged(bool recording);
    void progressChanged(double progress);
    void movieChanged(); // frame rate, picture size, codec names
    void framesChanged();
    void peaksChanged(); // peaks and beats
    void playingChanged(bool playing);
    void volumeChanged(double volume);
    void mutedChanged(bool muted);
    void readoutChanged();
    void pictureFitChanged();
    void remoteChanged(bool remote);
    void dirtyChanged(bool dirty);
    void sheetsChanged(); // the four sheet flags and the camera
    void shareURLChanged(const QUrl& url);
    // A rebuild installed its movie (or emptied the player for an empty reel).
    void built(int generation);
    // player() is another object; the one before is gone.
    void playerChanged();
    // isOpening() has turned false: the openings and drops have ended, whatever came of them.
    void openingEnded();

private:
    friend class ReelStep;

    // A player of the document's kind, at its volume, sending its times and ends to the document.
    void makePlayer();
    // One source frame's length on the timeline under the playhead, at the built rate.
    Micros nominalFrameStep() const;
    // `reel` with its selection from the start of the frame the stage shows at its start to the start of
    // the one shown at its end: what a cut, copy, delete or trim takes is whole frames, the first the one on
    // the stage at the selection's start.
    Reel onFrames(const Reel& reel) const;
    // The built movie's frames while its build is the newest, so of this edit; null while a rebuild is
    // under way (an edit of the same length included) or when there are none.
    const media::FrameGrid* builtFrames() const;

    // Publishing, each with its narrow signals.
    void putReel(Reel reel);
    void putPlayhead(Micros playhead);
    void putTitle(const QString& title);
    void putMessage(const QString& message, bool problem);
    void putPlaying(bool playing);
    void putReadout(VantrelKit::Readout readout);
    void putRemote(bool remote);
    void putFrames(QList<FilmFrame> frames);
    void putPeaks(std::vector<float> peaks, std::vector<Micros> beats);
    void noteToBench();

    Micros clamped(Micros t) const;
    void seekExactly(Micros t);
    void seekTolerantly(Micros t);
    void tick(Micros playerTime, quint64 seekId);
    void ended(quint64 itemSerial);
    void hitOut(const VantrelKit::Selection& selection);
    void stopReverse();
    void armReverse();
    void reverseTick();

    QFuture<void> load(const QString& path);
    QFuture<void> loadProject(const QString& path);
    QFuture<void> installOpened(Reel reel, const QString& path, std::optional<VantrelKit::Readout> readout);
    bool confirmDiscard();
    void openStream(const QUrl& url);
    // `readLevels` false: the sound levels are read again only when they are not of this reel.
    QFuture<void> rebuild(bool readLevels = true);
    void streamFailed();
    QFuture<void> insertFile(const QString& path);
    void nextDrop();

    void apply(Reel next, const QString& name, const Reel& before, ClipboardUndo clipboard);
    void registerInverse(const QString& name, const Reel& before, ClipboardUndo clipboard);
    void performStep(const Reel& target, ClipboardUndo& clipboard);
    void follow(const Reel& from, const Reel& to);
    bool peaksAreCurrent() const;

    void emptyStrip();
    void loadFrames(const Reel& reel, int generation);
    void settleFrames(int generation);
    void loadPeaks(const Reel& reel, int generation);

    DocumentEnvironment environment_;

    const VantrelKit::Uuid id_;
    Reel reel_;
    QString title_;
    bool playing_ = false;
    VantrelKit::Readout readout_ = VantrelKit::Readout::clock;
    double frameRate_ = 30;
    media::FrameGridPtr frameGrid_; // of the last build: where its picture changes
    int frameGridGeneration_ = 0;   // the build it came from
    QSizeF pictureSize_{1280, 720};
    QString videoCodec_;
    QString audioCodec_;
    QString message_;
    bool problem_ = false;
    bool busy_ = false;
    bool recordingTake_ = false;
    double progress_ = 0;
    QList<FilmFrame> frames_;
    std::vector<float> peaks_;
    std::vector<Micros> beats_;
    PictureFit pictureFit_ = PictureFit::fit;
    // A stream shows: the reel is empty and the player's item is the stream, which no rebuild replaces.
    bool remote_ = false;
    bool dirty_ = false;
    bool showLocation_ = false;
    bool showCamera_ = false;
    bool showScreen_ = false;
    bool showPhotos_ = false;
    QString cameraID_;
    QUrl shareURL_;
    double volume_ = 1;
    bool muted_ = false;
    std::unique_ptr<media::Player> player_;
    // Which player a queued tick came from: one of a player that has gone is not looked at.
    quint64 playerSerial_ = 0;
    // Parked: the player has nothing to play, and no rebuild installs anything.
    bool mediaLetGo_ = false;
    // The stream a parked window showed, to be played again when it is shown.
    QUrl parkedStream_;
    QPointer<Bench> bench_;
    QUndoStack* undoStack_ = nullptr;
    QPointer<DocumentWindow> window_;
    bool scrubbing_ = false;
    int buildGen_ = 0;
    // A playhead the document set stands until the player reports a time of this seek or a later one; a
    // rebuild that has yet to seek holds it until it does.
    quint64 playheadSeek_ = 0;
    QTimer* reverseTimer_ = nullptr;
    double shuttleSpeed_ = 0;
    QString unfinished_;

    // What the peaks were read for: the silence and beat commands refuse peaks of an older edit.
    std::optional<Reel> peaksReel_;
    // Drops wait here while an earlier one is being opened or inserted.
    QList<QUrl> drops_;
    bool dropRunning_ = false;
    int openings_ = 0;
    // buildGen_ as the workers see it; -1 once the document is gone.
    std::shared_ptr<std::atomic<int>> newestGeneration_ = std::make_shared<std::atomic<int>>(0);
    // Raised by every edit, undo and redo, so an opening can tell the cuts changed while it waited.
    quint64 editCount_ = 0;
    // The player's sentence that the sound is gone, while the problem flag is still its own: the sentence
    // (if still shown) and the flag go when the sound returns. Another failure takes the flag over.
    QString soundSaid_;

    // Export and hand-offs
public:
    // The status line's Stop: the running export or short ends as cancelled.
    void stopExport();
    // Quitting: cancels the running export or short, waits until `deadline` for its writer and its chapter
    // step, and deletes its partial file; nothing is placed afterwards.
    void abandonExport(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

private:
    using ExportDone = std::function<void(const std::filesystem::path&, const QString& kept)>;
    ExportEngine& exportEngine();
    // `place`: how the finished movie takes its name, when not simply at `to` (see ExportJob).
    bool exportMovie(const std::filesystem::path& to, Delivery delivery, std::optional<QString> verb,
                     ExportDone done, std::function<void()> dropped = {},
                     std::function<std::filesystem::path(const std::filesystem::path&)> place = {});
    std::vector<std::string> sourcesInUse() const;
    std::optional<QString> cannotWrite(const std::filesystem::path& target,
                                       const std::filesystem::path& chosen) const;
    void presentExport();
    // The picture at the playhead, or the failure's sentence.
    void currentFrame(std::function<void(const QImage* picture, const QString& failure)> then);
    void placeOnClipboard(const QImage& picture);
    void exportStill(const std::filesystem::path& to);
    void exportShort(const std::filesystem::path& to);
    bool handoffRefused();
    void handoffDelivery(std::function<void(Delivery)> then);
    void writeHandoff(const std::optional<QString>& startingAt, const QString& verb, ExportDone then);
    void writePosted(ExportDone done);
    // `name` is the application as the menus show it.
    void openInApp(const QString& app, const QString& name, const std::filesystem::path& file,
                   const QString& kept, const QString& verb);
    // Declared last, so it goes first: a write in progress is abandoned while the document is still whole.
    std::unique_ptr<ExportEngine> exportEngine_;
};

} // namespace vantrel
