// Opening movies, streams and projects, drops, and rebuilding the player's item after each change.
#include <Vantrel/Document/PlayerModel.h>

#include <Vantrel/Document/Bookmark.h>
#include <Vantrel/Document/ProjectFile.h>
#include <Vantrel/Document/Prompter.h>
#include <Vantrel/Look/WenloSettings.h>
#include <Vantrel/Services/Composer.h>
#include <Vantrel/Services/Continuation.h>
#include <Vantrel/Services/PlayerError.h>

#include <Desktop/RecentDocuments.h>
#include <Media/Asset.h>
#include <Media/Player.h>
#include <Media/PlayerItem.h>
#include <Media/Renderer.h>

#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>
#include <type_traits>

namespace vantrel {

using VantrelKit::Micros;
using VantrelKit::Reel;

namespace {

QFuture<void> done() {
    return QtFuture::makeReadyFuture();
}

// A movie's length, read on a worker: whether the file opened, and its length (0 when not known).
struct Length {
    bool opened = false;
    Micros micros = 0;
};

// Runs `work` on a worker, starting only once the event loop turns: a continuation attached to the result
// always runs later through the main thread's event loop, never inside the call that asked.
template <class Work> auto onWorkerLater(Work work) {
    using T = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    QTimer::singleShot(0, [promise, work = std::move(work)]() mutable {
        QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
            promise->addResult(work());
            promise->finish();
        });
    });
    return future;
}

QFuture<Length> lengthOf(const QString& path) {
    return onWorkerLater([path] {
        // Only regular files: a pipe or a device would hold the reader forever.
        if (!QFileInfo(path).isFile())
            return Length{};
        auto asset = media::Asset::load(QFile::encodeName(path).toStdString());
        if (!asset)
            return Length{};
        return Length{true, asset.value()->duration().value_or(0)};
    });
}

} // namespace

QFuture<void> PlayerModel::open(const QString& path) {
    // Like a task started now that runs a moment later: the caller returns before any question is asked.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    ++openings_;
    QMetaObject::invokeMethod(
        this,
        [this, path, promise] {
            continueOn(load(path), this, [this, promise] {
                --openings_;
                promise->finish();
                if (!isOpening())
                    emit openingEnded();
            });
        },
        Qt::QueuedConnection);
    return result;
}

void PlayerModel::openPanel() {
    Prompter* asker = prompter();
    if (!asker)
        return;
    if (auto path = asker->chooseOpen(Panels::openMovie()); path && !path->isEmpty())
        open(*path);
}

QFuture<void> PlayerModel::load(const QString& path) {
    if (ProjectFile::isProjectPath(path))
        return loadProject(path);
    const bool wasDirty = dirty_;
    // Counted from before the question: whatever changes the cuts from here on (a drop finishing during the
    // question, an edit while the length is read) was not covered by the answer.
    const quint64 edits = editCount_;
    if (!confirmDiscard())
        return done();
    const QString name = QFileInfo(path).fileName();
    return continueOn(lengthOf(path), this,
                      [this, path, name, wasDirty, edits](Length length) -> QFuture<void> {
                          if (!length.opened) {
                              setDirty(wasDirty);
                              fail(QStringLiteral("Could not open %1.").arg(name));
                              return done();
                          }
                          if (length.micros <= 0) {
                              setDirty(wasDirty);
                              fail(QStringLiteral("Could not read a length from %1.").arg(name));
                              return done();
                          }
                          // Cuts made while the length was read were not covered by the question asked
                          // before.
                          if (editCount_ != edits && dirty_ && !confirmDiscard())
                              return done();
                          auto& prefs = settings();
                          Reel reel = Reel::opened(path.toStdString(), length.micros);
                          reel.loop = prefs.loopOnOpen();
                          reel.playSelectionOnly = prefs.selectionOnlyOnOpen();
                          return installOpened(std::move(reel), path, prefs.readout());
                      })
        .unwrap();
}

QFuture<void> PlayerModel::loadProject(const QString& path) {
    const bool wasDirty = dirty_;
    const quint64 edits = editCount_;
    if (!confirmDiscard())
        return done();
    // Read on a worker: a project of many thousand pieces takes a while, and the window does not wait for it.
    // The document's end (a quit) stops it.
    const auto newest = newestGeneration_;
    auto reading = onWorkerLater([path, newest] {
        auto read = ProjectFile::read(path, [&] { return newest->load() < 0; });
        if (read)
            for (auto& media : read->media)
                if (media.bookmark)
                    if (auto found = Bookmark::resolve(*media.bookmark, path))
                        media.path = found->toStdString();
        return read;
    });
    return continueOn(reading, this,
                      [this, path, wasDirty, edits](std::optional<Reel> read) -> QFuture<void> {
                          if (!read) {
                              setDirty(wasDirty);
                              fail(QStringLiteral("Could not open that project."));
                              return done();
                          }
                          // Cuts made while the project was read were not covered by the question.
                          if (editCount_ != edits && dirty_ && !confirmDiscard())
                              return done();
                          // A project keeps the window's readout: only a movie takes the opening
                          // preferences.
                          return installOpened(std::move(*read), path, std::nullopt);
                      })
        .unwrap();
}

// Both openings end here: the new edit replaces the old one (and ends a stream), the file joins the recent
// documents, and the window takes its opening size once the movie is built.
QFuture<void> PlayerModel::installOpened(Reel reel, const QString& path,
                                         std::optional<VantrelKit::Readout> readout) {
    putRemote(false);
    putReel(std::move(reel));
    if (readout)
        putReadout(*readout);
    setDirty(false);
    putTitle(QFileInfo(path).completeBaseName());
    putMessage({}, false);
    recent().note(path);
    return continueOn(rebuild(), this, [this] {
        applyPicture(settings().openingSize());
        noteToBench();
    });
}

bool PlayerModel::confirmDiscard() {
    if (!dirty_)
        return true;
    if (!settings().askBeforeDiscard()) {
        setDirty(false);
        return true;
    }
    const Question question = Questions::discard();
    Prompter* asker = prompter();
    switch (asker ? asker->ask(question) : question.dismissed) {
    case 0:
        return saveProjectModal();
    case 1:
        setDirty(false);
        return true;
    default:
        return false;
    }
}

void PlayerModel::openLocation(const QString& text) {
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        fail(QStringLiteral("That location is not a URL."));
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == u"file")
        open(url.toLocalFile());
    else if (scheme == u"http" || scheme == u"https")
        openStream(url);
    else
        fail(QStringLiteral("Open a file, or an http location."));
}

void PlayerModel::openStream(const QUrl& url) {
    if (!confirmDiscard())
        return;
    // A rebuild still waiting for its build must not install over the stream.
    newestGeneration_->store(++buildGen_);
    // The player keeps its rate across items; a stream opens paused.
    pause();
    putRemote(true);
    setDirty(false);
    putReel(Reel{});
    // The strip shows nothing of the movie before: a stream has no thumbnails or levels of its own.
    emptyStrip();
    putTitle(url.host().isEmpty() ? QStringLiteral("Stream") : url.host());
    say(QString::fromStdString(PlayerError::stream().errorDescription()));
    player_->replaceCurrentItem(media::PlayerItem::fromUrl(url));
    noteToBench();
}

void PlayerModel::streamFailed() {
    fail(QStringLiteral("Could not play that stream."));
}

// A source whose frames are still being read (a Matroska, a transport stream) steps at the rate it states
// until they are, then on its own frames, while its build is the newest. The worker waits without holding
// the grid: a document closed, parked or rebuilt meanwhile lets it go, which stops the read.
void PlayerModel::settleFrames(int generation) {
    if (!frameGrid_ || frameGrid_->settled())
        return;
    continueOn(QtConcurrent::run([grid = std::weak_ptr<const media::FrameGrid>(frameGrid_)] {
                   return media::FrameGrid::settleWhileHeld(grid);
               }),
               this, [this, generation](std::optional<media::Result<media::FrameGridPtr>> settled) {
                   if (generation == buildGen_ && generation == frameGridGeneration_ && settled && *settled)
                       frameGrid_ = std::move(**settled);
               });
}

QFuture<void> PlayerModel::rebuild(bool readLevels) {
    // A parked window's movie is built when the window is shown again.
    if (remote_ || mediaLetGo_)
        return done();
    const int generation = ++buildGen_;
    newestGeneration_->store(generation);
    const Reel reel = reel_;
    if (reel.duration() == 0) {
        player_->replaceCurrentItem(nullptr);
        emptyStrip();
        emit built(generation);
        return done();
    }
    // Built on a worker that starts only once the event loop turns: a build that ends at once still reports
    // after the edit that asked for it, so of two edits in one turn only the newer one installs its item.
    // It stops once a newer rebuild, or the document's end, makes its result useless.
    const auto newest = newestGeneration_;
    auto building = onWorkerLater([reel, newest, generation] {
        return Composer::buildNow(reel, std::nullopt, [&] { return newest->load() != generation; });
    });
    // The old item's times are no place on the new reel: the playhead waits for the new item's seek.
    playheadSeek_ = std::numeric_limits<quint64>::max();
    return continueOn(building, this, [this, generation, reel, readLevels](BuildResult result) {
        if (generation != buildGen_)
            return;
        if (!result) {
            playheadSeek_ = 0; // the old item plays on
            fail(QStringLiteral("Could not build the movie from these cuts."));
            return;
        }
        BuiltMovie movie = std::move(result).value();
        const bool rateChanged = frameRate_ != movie.frameRate;
        frameRate_ = movie.frameRate;
        frameGrid_ = movie.frames;
        frameGridGeneration_ = generation;
        settleFrames(generation);
        pictureSize_ = QSizeF(movie.picture);
        videoCodec_ = QString::fromStdString(movie.videoCodec);
        audioCodec_ = QString::fromStdString(movie.audioCodec);
        emit movieChanged();
        if (rateChanged) {
            emit timeTextChanged();
            emit statusTextChanged();
        }
        auto item = media::PlayerItem::fromComposition(movie.composition, movie.video, movie.frames);
        item->setPitchAlgorithm(holdsPitch(reel) ? media::PitchAlgorithm::timeDomain
                                                 : media::PitchAlgorithm::varispeed);
        player_->replaceCurrentItem(std::move(item));
        // Where the document's playhead is now: it may have moved while the build ran.
        seekExactly(reel_.playhead);
        emit built(generation);
        loadFrames(reel, generation);
        if (readLevels || !peaksAreCurrent())
            loadPeaks(reel, generation);
    });
}

// ---- Drops

void PlayerModel::receiveDrop(const QList<QUrl>& urls) {
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            drops_.append(url);
    // Returns at once, like open(): the window's drop handler never waits for a file.
    QMetaObject::invokeMethod(this, &PlayerModel::nextDrop, Qt::QueuedConnection);
}

// One file at a time, in the order dropped: each decides between opening and inserting only once the one
// before it has finished, so none is lost to a race.
void PlayerModel::nextDrop() {
    if (dropRunning_ || drops_.isEmpty())
        return;
    const QString path = drops_.takeFirst().toLocalFile();
    dropRunning_ = true;
    const bool insert = reel_.duration() != 0 && !ProjectFile::isProjectPath(path);
    continueOn(insert ? insertFile(path) : load(path), this, [this] {
        dropRunning_ = false;
        nextDrop();
        if (!isOpening())
            emit openingEnded();
    });
}

QFuture<void> PlayerModel::insertFile(const QString& path) {
    if (remote_) {
        fail(QString::fromStdString(PlayerError::stream().errorDescription()));
        return done();
    }
    const QString name = QFileInfo(path).fileName();
    return continueOn(lengthOf(path), this, [this, path, name](Length length) {
        if (!length.opened) {
            fail(QStringLiteral("Could not open %1.").arg(name));
            return;
        }
        if (length.micros <= 0) {
            fail(QStringLiteral("Could not read a length from %1.").arg(name));
            return;
        }
        const auto scrap = VantrelKit::Scrap::wholeFile(path.toStdString(), length.micros);
        edit(QStringLiteral("Insert"),
             [&scrap](const Reel& reel) { return reel.inserting(scrap, reel.playhead); });
    });
}

} // namespace vantrel
