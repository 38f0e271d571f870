/*
 * Runs one movie export at a time, from preparing a session on a worker to putting the finished
 * file in place. Control passes from start to begin, written and placed; the file is written under
 * a partial name and moved only after chapters are done. Each of the later steps first checks that
 * its run is still the current one. Those steps finish through endExport, which removes the
 * partial and announces that the engine is idle. Abandoning instead cancels and waits up to a
 * deadline, for a caller that cannot wait for the normal course.
 */
#include <Vantrel/Document/ExportEngine.h>

#include <Desktop/FileManager.h>
#include <Media/Asset.h>
#include <Media/CopyPlanner.h>
#include <Media/ExportSession.h>
#include <Vantrel/Document/ResultSentences.h>
#include <Vantrel/Look/WenloSettings.h>
#include <Vantrel/Services/Chapters.h>
#include <Vantrel/Services/Composer.h>
#include <Vantrel/Services/Continuation.h>
#include <Vantrel/Services/OutFile.h>
#include <Vantrel/Services/PlayerError.h>

#include <QFuture>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <variant>

namespace vantrel {

// Held by shared pointer in the engine, the continuations and the finishing worker, so the job and
// the partial's path outlive the engine when a worker is still busy. The stop flag is a plain bool
// because the workers never touch it.
struct ExportEngine::Run {
    ExportJob job;
    SourceStamps stamps;
    std::filesystem::path partial;
    bool stopRequested = false;
    std::atomic<bool> abandoned{false}; // read by the finishing worker and its chapter rewrite
};

// A null session means failure, and the text then says why.
struct ExportEngine::Prepared {
    std::unique_ptr<media::ExportSession> session;
    QString failure;
};

// What the finishing worker hands back to placed. The chapters sentence is empty when no chapters
// were to be written, and a place error means the export failed although the movie was encoded.
struct ExportEngine::Finished {
    std::optional<QString> chapters;
    std::optional<QString> placeError;
    std::optional<std::filesystem::path> placedAt; // when the job chose the name itself
    bool abandoned = false;                        // nothing was placed
};

namespace {

const char* copyName = "Copy the picture";

// A file that is already gone is no error here, so several ways out may remove the same partial.
void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

QString noPreset(const std::string& name) {
    return QString::fromStdString(PlayerError::noPreset(name).errorDescription());
}

media::Preset presetOf(Delivery delivery) {
    switch (delivery) {
    case Delivery::hevc:
        return media::Preset::hevcHighestQuality;
    case Delivery::prores:
        return media::Preset::proRes422LPCM;
    case Delivery::copy:
        return media::Preset::passthrough;
    case Delivery::h264:
        break;
    }
    return media::Preset::highestQuality;
}

// Why the copy planner refuses the pieces of an edit that leaves the picture untouched; nothing when it does
// not refuse them, or the edit is refused before any file is read.
std::optional<std::string> plannerRefusal(const VantrelKit::Reel& reel) {
    if (Composer::copyRefusal(reel))
        return std::nullopt;
    const auto media = std::find_if(reel.media.begin(), reel.media.end(), [&](const VantrelKit::Media& m) {
        return m.id == reel.pieces.front().media;
    });
    if (media == reel.media.end())
        return std::nullopt;
    std::vector<media::TimeRange> pieces;
    for (const auto& piece : reel.pieces)
        pieces.push_back({piece.sourceStart, piece.sourceDuration});
    auto plan = media::planCopy(media->path, pieces);
    if (plan)
        return std::nullopt;
    return plan.error().text;
}

// The session that copies the original frames; without one, the planner's reason when it gave one. Runs on a
// worker: it opens files.
struct CopySession {
    std::unique_ptr<media::ExportSession> session;
    std::optional<std::string> refusal;
};
CopySession copySession(const VantrelKit::Reel& reel) {
    const auto copy = Composer::pictureCopyNow(reel);
    if (!copy)
        return {nullptr, plannerRefusal(reel)};
    // One range of one file is exported from that file itself by limiting the session to the
    // range. A joined copy goes through a composition instead.
    if (const auto* range = std::get_if<PictureCopyRange>(&*copy)) {
        auto asset = media::Asset::load(range->path);
        if (!asset)
            return {nullptr, asset.error().text};
        // The one-piece copy is named without opening the file; the planner still has to accept its range.
        if (auto plan = media::planCopy(*asset, {range->range}); !plan)
            return {nullptr, plan.error().text};
        auto session = media::ExportSession::make(*asset, media::Preset::passthrough);
        // When no session can be made, the caller gets neither a session nor a reason, and
        // copyOfferNow then answers with an empty offer.
        if (session)
            session->timeRange = range->range;
        return {std::move(session), std::nullopt};
    }
    auto session = media::ExportSession::make(std::get<PictureCopyJoined>(*copy).composition,
                                              media::Preset::passthrough);
    if (!session)
        return {nullptr, plannerRefusal(reel)};
    return {std::move(session), std::nullopt};
}

} // namespace

// The session reports under the partial's hidden name; the user knows the file by the name they chose.
std::string ExportEngine::namedAsChosen(std::string text, const Run& run) {
    const auto hidden = run.partial.filename().string();
    const auto chosen = run.job.destination.filename().string();
    // An empty name would match at every position and the loop below would never end.
    if (hidden.empty())
        return text;
    // The search goes on behind the inserted name. Otherwise a chosen name that contains the
    // hidden one, such as "x.a.mov" for ".a.mov", would be found and replaced without end.
    for (auto at = text.find(hidden); at != std::string::npos; at = text.find(hidden, at + chosen.size()))
        text.replace(at, hidden.size(), chosen);
    return text;
}

// Goes through making a real copy session and throws it away, so the offer follows the same
// decisions as the export itself. It opens files, so it belongs on a worker.
ExportEngine::CopyOffer ExportEngine::copyOfferNow(const VantrelKit::Reel& reel) {
    auto copy = copySession(reel);
    if (copy.session)
        return {true, std::nullopt};
    if (copy.refusal)
        return {false, QString::fromStdString(*copy.refusal)};
    return {};
}

ExportPreferences ExportPreferences::standard() {
    // These are functions and not values, so a preference changed during an export still counts:
    // chapters are asked about when writing ends, revealing when the file is in place.
    return {[] { return WenloSettings::shared().writeChapters(); },
            [] { return WenloSettings::shared().revealExport(); },
            [](const QString& path) { desktop::revealInFileManager(path); }};
}

ExportEngine::ExportEngine(ExportPreferences preferences, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)) {
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // abandonExport can release the session while the timer is still running.
        if (session_)
            emit progressChanged(double(session_->progress()));
    });
}

ExportEngine::ChapterWriter ExportEngine::chapterWriter = Chapters::writeNow;

// Waits for no writer: one still running is let go on a worker, which removes the partial once it has
// stopped.
ExportEngine::~ExportEngine() {
    abandon(true, QDeadlineTimer(0));
}

std::optional<std::filesystem::path> ExportEngine::unfinished() const {
    if (!run_)
        return std::nullopt;
    return run_->partial;
}

// False means another export is running, and the refused job is told through dropped at once. True
// means only that the job was taken on; later trouble arrives through the failed signal.
bool ExportEngine::start(ExportJob job) {
    if (run_) {
        if (job.dropped)
            job.dropped();
        return false;
    }
    auto run = std::make_shared<Run>();
    run->job = std::move(job);
    // Set before the first signal, so a listener that calls start in answer to it is refused.
    run_ = run;
    const bool vertical = run->job.kind == ExportJob::Kind::vertical;
    // A vertical movie is made as H.264, whatever format the job names.
    if (vertical)
        run->job.delivery = Delivery::h264;
    emit busyChanged(true);
    emit progressChanged(0);
    emit said(vertical ? ResultSentences::makingShort : ResultSentences::exporting(run->job.delivery));
    // Taken before the worker opens the sources, so that placed can tell whether they changed at
    // any time during the export.
    run->stamps = sourceStamps(run->job.reel);
    run->partial = OutFile::partial(run->job.destination);
    emit sessionOrPartialChanged();

    // Building and opening read the sources: off the main thread.
    continueOn(QtConcurrent::run([reel = run->job.reel, delivery = run->job.delivery, vertical,
                                  holdsPitch = run->job.holdsPitch]() -> Prepared {
                   // A copy keeps the source picture, so it skips the composer's build and the
                   // picture settings that go with it.
                   if (delivery == Delivery::copy) {
                       auto copy = copySession(reel);
                       const QString failure = copy.session ? QString() : noPreset(copyName);
                       return {std::move(copy.session), failure};
                   }
                   auto built = Composer::buildNow(reel, vertical ? std::optional<QSize>(Composer::shortSize)
                                                                  : std::nullopt);
                   if (!built)
                       return {nullptr, QString::fromStdString(built.error().errorDescription())};
                   auto session = media::ExportSession::make(built->composition, presetOf(delivery));
                   if (!session)
                       return {nullptr, noPreset(rawValue(delivery))};
                   session->videoComposition = built->video;
                   session->frameGrid = built->frames;
                   if (holdsPitch)
                       session->audioTimePitchAlgorithm = media::PitchAlgorithm::timeDomain;
                   return {std::move(session), {}};
               }),
               this, [this, run](Prepared prepared) { begin(run, std::move(prepared)); });
    return true;
}

void ExportEngine::begin(const std::shared_ptr<Run>& run, Prepared prepared) {
    if (run != run_)
        return;
    if (!prepared.session) {
        emit failed(prepared.failure);
        endExport(false);
        return;
    }
    // A Stop while the movie was being prepared is honoured here, before anything is written.
    if (run->stopRequested) {
        emit said(ResultSentences::cancelled);
        endExport(false);
        return;
    }
    session_ = std::move(prepared.session);
    session_->outputPath = run->partial.string();
    session_->outputFileType = fileType(run->job.delivery) == MovieFileType::mpeg4
                                   ? media::FileType::mpeg4
                                   : media::FileType::quickTimeMovie;
    emit sessionOrPartialChanged();
    timer_.start();
    // The session may outlive this object (let go on a worker): its news is dropped once this object is gone.
    session_->exportAsynchronously([guard = QPointer<ExportEngine>(this), run] {
        // The guard is tested when the queued call is delivered, not when the session reports, so
        // an engine destroyed in between is noticed.
        QMetaObject::invokeMethod(
            continuation::relay(),
            [guard, run] {
                if (guard)
                    guard->written(run);
            },
            Qt::QueuedConnection);
    });
}

void ExportEngine::written(const std::shared_ptr<Run>& run) {
    if (run != run_)
        return;
    timer_.stop();
    // No session means that abandon has already released it after the writer stopped, which counts
    // as cancelled. Past the cancelled branch the session is therefore known to exist.
    const auto status = session_ ? session_->status() : media::ExportStatus::cancelled;
    if (status == media::ExportStatus::cancelled) {
        emit said(ResultSentences::cancelled);
        endExport(false);
        return;
    }
    if (status != media::ExportStatus::completed) {
        const auto error = session_->error();
        emit failed(error
                        ? QString::fromStdString(
                              PlayerError::exportFailed(namedAsChosen(error->text, *run)).errorDescription())
                        : ResultSentences::exportFailed);
        endExport(false);
        return;
    }
    emit progressChanged(1);
    // Chapters come from the reel as it is now, not as it was when writing began.
    const auto reel = run->job.chaptersReel ? run->job.chaptersReel() : run->job.reel;
    const bool chapters =
        run->job.delivery != Delivery::copy && !reel.marks.empty() && preferences_.writeChapters();
    // The worker captures the run and not the engine, so it can finish after the engine has gone.
    auto finishing = QtConcurrent::run([run, chapters, marks = reel.marks, duration = reel.duration()] {
        Finished finished;
        if (chapters)
            finished.chapters = chapterWriter(marks, duration, run->partial, &run->abandoned)
                                    ? ResultSentences::chaptersWritten
                                    : ResultSentences::chaptersFailed;
        // Tested after the chapter rewrite, so an abandon that arrived during the rewrite still
        // keeps the movie from being placed.
        if (run->abandoned) {
            removeQuietly(run->partial);
            finished.abandoned = true;
            return finished;
        }
        try {
            // A job may bring its own way of placing, which returns the path it settled on. An
            // exception from either way becomes the place error that placed reports.
            if (run->job.place)
                finished.placedAt = run->job.place(run->partial);
            else
                OutFile::place(run->partial, run->job.destination);
        } catch (const std::exception& error) {
            finished.placeError = QString::fromStdString(error.what());
        }
        return finished;
    });
    // Waited for by itself: the continuation below needs the main thread.
    finishing_ = QFuture<void>(finishing);
    continueOn(finishing, this, [this, run](Finished finished) { placed(run, finished); });
}

void ExportEngine::placed(const std::shared_ptr<Run>& run, const Finished& finished) {
    if (run != run_)
        return;
    if (finished.abandoned) {
        emit said(ResultSentences::cancelled);
        endExport(false);
        return;
    }
    if (finished.placeError) {
        emit failed(*finished.placeError);
        endExport(false);
        return;
    }
    // From here on the message, the file manager and the done callback use the name the file
    // really got.
    if (finished.placedAt)
        run->job.destination = *finished.placedAt;
    const bool unchanged = sourcesUnchanged(run->stamps);
    const QString kept = ResultSentences::sources(unchanged);
    const auto name = QString::fromStdString(run->job.destination.filename().string());
    if (run->job.kind == ExportJob::Kind::vertical)
        emit said(ResultSentences::made(name, unchanged, finished.chapters));
    else if (run->job.verb)
        emit said(ResultSentences::handedOver(*run->job.verb, name, kept, finished.chapters));
    else
        emit said(ResultSentences::finished(name, unchanged, finished.chapters));
    if (run->job.kind == ExportJob::Kind::movie && preferences_.revealExport())
        preferences_.reveal(QString::fromStdString(run->job.destination.string()));
    // The run is still current here, so a start from inside done is refused; the engine becomes
    // idle in endExport below.
    if (run->job.done)
        run->job.done(run->job.destination, kept);
    endExport(true);
}

void ExportEngine::endExport(bool placed) {
    timer_.stop();
    // Moving the run out first makes a second call return at once and lets a listener to
    // busyChanged, or the dropped callback, start the next export. The local pointer keeps the job
    // alive until its callback has run.
    auto run = std::move(run_);
    if (!run)
        return;
    removeQuietly(run->partial);
    session_.reset();
    emit sessionOrPartialChanged();
    emit busyChanged(false);
    // A placed job has already heard done, so dropped is kept for cancelled and failed ones.
    if (!placed && run->job.dropped)
        run->job.dropped();
}

void ExportEngine::stopExport() {
    // Cancelling a session brings its end through written as usual. Before there is a session, the
    // flag is left for begin to find.
    if (session_)
        session_->cancelExport();
    else if (run_)
        run_->stopRequested = true;
}

void ExportEngine::abandonExport(QDeadlineTimer deadline) {
    abandon(false, deadline);
}

void ExportEngine::abandon(bool quietly, QDeadlineTimer deadline) {
    if (!run_)
        return;
    // A run abandoned while it is still being prepared has no session to cancel; begin sees this
    // flag and ends it before anything is written.
    run_->stopRequested = true;
    // Set before the wait, so that a finishing worker can see it while this thread is blocked.
    run_->abandoned = true;
    if (session_)
        session_->cancelExport();
    // Waits for the writer, so that no file appears after the partial is deleted and none of its own
    // partials stays behind; a finishing worker that outlives the deadline still places nothing, and removes
    // what it made.
    const auto writing = [this] {
        // Asks the session and the worker directly, because this thread is blocked and queued news
        // cannot arrive. When no finishing worker was started, the empty future counts as
        // finished.
        if (session_) {
            const auto status = session_->status();
            if (status == media::ExportStatus::waiting || status == media::ExportStatus::exporting)
                return true;
        }
        return !finishing_.isFinished();
    };
    // Looks every 5 ms until the writer stops or the deadline passes; a deadline of 0 has already
    // expired, so the destructor does not sleep here.
    while (writing() && !deadline.hasExpired())
        QThread::msleep(5);
    // A writer that outlived the deadline keeps its session, because releasing it here could hold
    // up the caller.
    if (!writing())
        session_.reset();
    removeQuietly(run_->partial);
    // Without quietly the run stays current, and the usual callbacks end it later and call
    // dropped. The destructor cannot count on those callbacks, so the run is ended here, without
    // signals.
    if (quietly) {
        timer_.stop();
        if (session_) {
            // A shared pointer keeps the task copyable, which capturing a unique pointer would
            // not. The partial is removed again after the session has gone, since the writer may
            // still have been at work during the first removal.
            QThreadPool::globalInstance()->start(
                [session = std::shared_ptr<media::ExportSession>(std::move(session_)),
                 partial = run_->partial]() mutable {
                    session.reset();
                    removeQuietly(partial);
                });
        }
        if (run_->job.dropped)
            run_->job.dropped();
        run_.reset();
    }
}

} // namespace vantrel
