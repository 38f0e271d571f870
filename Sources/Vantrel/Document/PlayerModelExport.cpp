// Export, stills, frame copies and shorts: every new movie of the edit goes through the document's export
// engine; every panel goes through the prompter.
#include <Vantrel/Document/PlayerModel.h>

#include <Vantrel/Document/ExportAccessory.h>
#include <Vantrel/Document/ExportEngine.h>
#include <Vantrel/Document/Prompter.h>
#include <Vantrel/Document/ResultSentences.h>
#include <Vantrel/Document/ShortSpan.h>
#include <Vantrel/Document/StillFrame.h>
#include <Vantrel/Document/WriteGuard.h>
#include <Vantrel/Look/WenloSettings.h>
#include <Vantrel/Services/Composer.h>
#include <Vantrel/Services/Continuation.h>
#include <Vantrel/Services/PlayerError.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QtConcurrent>

namespace vantrel {

namespace {

QString emptySentence() {
    return QString::fromStdString(PlayerError::empty().errorDescription());
}

std::filesystem::path pathOf(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

QString moviesLocation() {
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
}

} // namespace

// The engine is made on first use and kept, with its signals wired once at that point. The methods
// that merely ask about or stop an export look at exportEngine_ directly, so they do not create
// one for nothing.
ExportEngine& PlayerModel::exportEngine() {
    if (!exportEngine_) {
        // The preferences are functions and not values, so the engine reads a setting when it asks
        // for it, and a change made after the engine was built still counts.
        ExportPreferences preferences{[this] { return settings().writeChapters(); },
                                      [this] { return settings().revealExport(); },
                                      ExportPreferences::standard().reveal};
        exportEngine_ = std::make_unique<ExportEngine>(std::move(preferences));
        ExportEngine* engine = exportEngine_.get();
        connect(engine, &ExportEngine::busyChanged, this, [this](bool on) {
            // Repeated values are dropped, so busyChanged goes out just when the state really
            // turns.
            if (busy_ == on)
                return;
            busy_ = on;
            // Emptied before the signal goes out, so a listener that reacts to the end of an
            // export no longer finds the name of a partial file.
            if (!on)
                unfinished_.clear();
            emit busyChanged(on);
        });
        connect(engine, &ExportEngine::progressChanged, this, [this](double value) {
            if (progress_ == value)
                return;
            progress_ = value;
            emit progressChanged(value);
        });
        connect(engine, &ExportEngine::said, this, &PlayerModel::say);
        connect(engine, &ExportEngine::failed, this, &PlayerModel::fail);
        connect(engine, &ExportEngine::sessionOrPartialChanged, this, [this, engine] {
            // Keeps the path of the file being written as text; an empty string stands for no
            // partial file.
            const auto partial = engine->unfinished();
            unfinished_ = partial ? QString::fromStdString(partial->string()) : QString();
        });
    }
    return *exportEngine_;
}

// Packs the request into a job and hands it to the engine, whose answer from start is returned as
// it is. The optional callbacks may be empty, as they are when the export panel calls this.
bool PlayerModel::exportMovie(const std::filesystem::path& to, Delivery delivery, std::optional<QString> verb,
                              ExportDone done, std::function<void()> dropped,
                              std::function<std::filesystem::path(const std::filesystem::path&)> place) {
    ExportJob job;
    job.destination = to;
    job.delivery = delivery;
    job.verb = std::move(verb);
    // A copy taken now, so edits made while the export runs do not change the movie being written.
    job.reel = reel_;
    // Chapters, unlike the picture and sound, are read from the live reel when the engine asks, so
    // a marker renamed during the export can still reach them. The QPointer turns null once the
    // document is destroyed, and the reel copied at the start is used instead.
    job.chaptersReel = [model = QPointer<PlayerModel>(this), reel = reel_] {
        return model ? model->reel() : reel;
    };
    job.holdsPitch = holdsPitch(reel_);
    job.done = std::move(done);
    job.dropped = std::move(dropped);
    job.place = std::move(place);
    return exportEngine().start(std::move(job));
}

// Null until the first export has created the engine, so callers have to check.
media::ExportSession* PlayerModel::session() const {
    return exportEngine_ ? exportEngine_->session() : nullptr;
}

void PlayerModel::stopExport() {
    if (exportEngine_)
        exportEngine_->stopExport();
}

void PlayerModel::abandonExport(QDeadlineTimer deadline) {
    if (exportEngine_)
        exportEngine_->abandonExport(deadline);
}

std::vector<std::string> PlayerModel::sourcesInUse() const {
    std::vector<std::string> paths;
    for (const auto& media : reel_.media)
        paths.push_back(media.path);
    if (bench_ && bench_->scrap())
        for (const auto& media : bench_->scrap()->media)
            paths.push_back(media.path);
    // Other documents count just while they have a window. This document's own media were added at
    // the top whether it has one or not, so a path can appear in the list more than once.
    for (const auto* document : living())
        if (document->window())
            for (const auto& media : document->reel().media)
                paths.push_back(media.path);
    return paths;
}

std::optional<QString> PlayerModel::cannotWrite(const std::filesystem::path& target,
                                                const std::filesystem::path& chosen) const {
    // Both paths are passed because correcting the extension can turn the name the user picked
    // into a different file, one the panel never asked about. The list of sources is collected
    // afresh for each question.
    return WriteGuard::cannotWrite(target, chosen, sourcesInUse());
}

// ---- Export panel

void PlayerModel::exportInteractive() {
    if (remote_ || reel_.duration() <= 0) {
        fail(emptySentence());
        return;
    }
    // One writer per document: a panel for a second movie would only be refused after it was answered.
    if (busy_)
        return;
    presentExport();
}

void PlayerModel::presentExport() {
    // Whether the frames can be copied, and how large a copy would be, read the sources: off the main thread.
    continueOn(QtConcurrent::run([reel = reel_] {
                   return std::pair{ExportEngine::copyOfferNow(reel), ExportEstimate::copiedBytesNow(reel)};
               }),
               this, [this](std::pair<ExportEngine::CopyOffer, std::optional<std::int64_t>> facts) {
                   // The same conditions as in exportInteractive, asked again because the facts
                   // arrive later: by then another export may have started or the movie may be
                   // gone. No message is given this time.
                   if (busy_ || remote_ || reel_.duration() <= 0)
                       return;
                   ExportEstimate::PanelFacts panelFacts;
                   panelFacts.copyExists = facts.first.offered;
                   panelFacts.copyRefusal = facts.first.refusal;
                   panelFacts.copiedBytes = facts.second;
                   panelFacts.picture = pictureSize_.toSize();
                   panelFacts.frameRate = frameRate_;
                   panelFacts.writeChapters = settings().writeChapters();
                   panelFacts.preferred = settings().delivery();
                   const auto accessory = ExportEstimate::accessory(reel_, panelFacts);
                   SavePanel panel;
                   panel.prompt = QStringLiteral("Export");
                   panel.startFolder = moviesLocation();
                   panel.suggestedName = title_ + QStringLiteral("-Halvorin.mp4");
                   panel.nameFilters = {QStringLiteral("MPEG-4 movie (*.mp4)"),
                                        QStringLiteral("QuickTime movie (*.mov)")};
                   auto* asker = prompter();
                   if (!asker)
                       return;
                   const auto choice = asker->chooseExport(accessory, panel);
                   if (!choice)
                       return;
                   // The extension follows the delivery chosen in the panel, so the target can be
                   // worked out just after the answer. It has to come before cannotWrite, which
                   // must judge the file that would really be written.
                   const auto target =
                       WriteGuard::correctedTarget(choice->chosen, fileExtension(choice->delivery));
                   if (const auto refusal = cannotWrite(target, choice->chosen)) {
                       fail(*refusal);
                       return;
                   }
                   // exportMovie copies reel_ at this point, so the movie written is the edit as
                   // it stands once the panel has been answered.
                   exportMovie(target, choice->delivery, std::nullopt, {});
               });
}

// ---- Frames and stills

void PlayerModel::currentFrame(std::function<void(const QImage* picture, const QString& failure)> then) {
    // Works in two steps, both off this call: the reel is built into a movie, then a worker takes
    // the picture from it. The callback gets either a picture and an empty text, or null and the
    // reason, and it runs after currentFrame has returned.
    continueOn(Composer::build(reel_), this, [this, then = std::move(then)](BuildResult built) {
        if (!built) {
            then(nullptr, QString::fromStdString(built.error().errorDescription()));
            return;
        }
        // The playhead as it is once the build has finished.
        continueOn(QtConcurrent::run([movie = std::move(built).value(), at = reel_.playhead] {
                       return StillFrame::pictureAt(movie, at);
                   }),
                   this, [then](media::Result<QImage> picture) {
                       if (picture)
                           then(&*picture, {});
                       else
                           then(nullptr, QString::fromStdString(picture.error().text));
                   });
    });
}

void PlayerModel::placeOnClipboard(const QImage& picture) {
    // This is the system clipboard, which other programs can read, and not the scrap on the bench
    // that cut, copy and paste exchange.
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setImage(picture);
}

void PlayerModel::copyFrame() {
    if (remote_ || reel_.duration() < 1)
        return;
    // The reel is not changed, so no undo step is made. The success message is given after the
    // picture has been placed, and a failure leaves the clipboard as it was.
    currentFrame([this](const QImage* picture, const QString& failure) {
        if (!picture) {
            fail(failure);
            return;
        }
        placeOnClipboard(*picture);
        say(ResultSentences::copiedFrame);
        noteToBench();
    });
}

void PlayerModel::exportStillInteractive() {
    if (remote_ || reel_.duration() < 1)
        return;
    SavePanel panel;
    panel.prompt = QStringLiteral("Export Still");
    panel.startFolder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    panel.suggestedName = title_ + QStringLiteral("-frame.png");
    panel.nameFilters = {QStringLiteral("PNG image (*.png)")};
    auto* asker = prompter();
    // A missing prompter and a cancelled panel both give nullopt, and both end the command without
    // a message.
    const auto chosen = asker ? asker->chooseSave(panel) : std::nullopt;
    if (!chosen)
        return;
    // The file dialog does not hold the user to PNG: a name of another kind gets the PNG extension, and the
    // still never lands on a movie that is open.
    const auto target = WriteGuard::correctedTarget(pathOf(*chosen), "png");
    if (const auto refusal = cannotWrite(target, pathOf(*chosen))) {
        fail(*refusal);
        return;
    }
    exportStill(target);
}

// Returns before the file exists: the frame is fetched first, then the PNG is written on a worker.
// Errors from either stage reach the user through fail.
void PlayerModel::exportStill(const std::filesystem::path& to) {
    currentFrame([this, to](const QImage* picture, const QString& failure) {
        if (!picture) {
            fail(failure);
            return;
        }
        // The image is captured by value because the pointer does not outlive this callback.
        // QImage shares its pixels between copies, so the two captures do not duplicate the
        // picture.
        continueOn(QtConcurrent::run([image = *picture, to] { return StillFrame::writePng(image, to); }),
                   this, [this, image = *picture](std::optional<QString> failure) {
                       // Here a value means failure and nullopt means the file was written. The
                       // clipboard is filled after that, so a write that fails leaves its contents
                       // alone.
                       if (failure) {
                           fail(*failure);
                           return;
                       }
                       placeOnClipboard(image);
                       say(ResultSentences::savedFrame);
                   });
    });
}

// ---- Shorts

void PlayerModel::makeShort() {
    if (remote_ || reel_.duration() <= 0) {
        fail(emptySentence());
        return;
    }
    // Asked before the panel opens, for the same reason as in exportInteractive. Nothing has to be
    // measured for a short, so the panel then opens at once.
    if (busy_)
        return;
    SavePanel panel;
    panel.prompt = QStringLiteral("Make a Short");
    panel.message = QStringLiteral(
        "A vertical picture, at most one minute, from the selection. The open movie stays as it is.");
    panel.startFolder = moviesLocation();
    panel.suggestedName = title_ + QStringLiteral("-Short.mp4");
    panel.nameFilters = {QStringLiteral("MPEG-4 movie (*.mp4)")};
    auto* asker = prompter();
    const auto chosen = asker ? asker->chooseSave(panel) : std::nullopt;
    if (!chosen)
        return;
    const auto target = WriteGuard::correctedTarget(pathOf(*chosen), "mp4");
    // The check runs on the corrected name, so a short cannot replace a movie that cannotWrite
    // refuses, even if the name was typed with another extension.
    if (const auto refusal = cannotWrite(target, pathOf(*chosen))) {
        fail(*refusal);
        return;
    }
    exportShort(target);
}

void PlayerModel::exportShort(const std::filesystem::path& to) {
    // The span is worked out when the export starts, from the reel and the length setting of that
    // moment. It is a separate reel, so the open document is not altered, and without a usable
    // span nothing is started.
    const auto span = shortSpan(reel_, settings().shortSeconds());
    if (!span) {
        fail(emptySentence());
        return;
    }
    ExportJob job;
    // The kind tells the engine to make the vertical picture. Delivery, verb, callbacks and the
    // live chapter reel are not set, so they keep the defaults of ExportJob.
    job.kind = ExportJob::Kind::vertical;
    job.destination = to;
    job.reel = *span;
    // Asked of the span and not of the whole reel, so pieces outside the short have no say in how
    // its sound is handled.
    job.holdsPitch = holdsPitch(*span);
    exportEngine().start(std::move(job));
}

} // namespace vantrel
