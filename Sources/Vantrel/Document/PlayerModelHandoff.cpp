// Push, Post and Pull: new movies of the edit handed to folders, applications, services and the clipboard,
// and movies pulled in from drives and cameras. Every movie goes through the export engine with a verb.
#include <Vantrel/Document/PlayerModel.h>

#include <Desktop/DesktopEntry.h>
#include <Desktop/FileManager.h>
#include <Desktop/Sharing.h>
#include <Vantrel/Document/ExportEngine.h>
#include <Vantrel/Document/Prompter.h>
#include <Vantrel/Document/ResultSentences.h>
#include <Vantrel/Document/WriteGuard.h>
#include <Vantrel/Look/WenloSettings.h>
#include <Vantrel/Services/Composer.h>
#include <Vantrel/Services/Continuation.h>
#include <Vantrel/Services/Handoff.h>
#include <Vantrel/Services/PlayerError.h>
#include <Vantrel/Services/SocialCatalog.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtConcurrent>

#include <stdexcept>

namespace vantrel {

namespace {

// Push and post share one route: handoffRefused turns the request away, handoffDelivery settles
// between copying and the preferred format, then writeHandoff asks for a place or writePosted
// takes a free name, and exportMovie gets the step that opens, mails, copies or shares the result.
// That step arrives as a callback, so nothing written after the call may count on the movie being
// there. The pull methods write nothing: they need only that the model is not busy, and then open
// a file or raise a flag.
const QString pushed = QStringLiteral("Pushed");
const QString posted = QStringLiteral("Posted");

// Where removable drives are mounted on this desktop, for panels that start "on a drive".
QString drivesFolder() {
    // Per-user folders come before the shared ones, and the first that exists wins, even with no
    // drive mounted in it. For USER "ana" the order is /run/media/ana, /media/ana, /media, /mnt,
    // then the home folder. Without USER the first two are left out.
    QStringList folders;
    if (const QString user = qEnvironmentVariable("USER"); !user.isEmpty())
        folders << QStringLiteral("/run/media/") + user << QStringLiteral("/media/") + user;
    folders << QStringLiteral("/media") << QStringLiteral("/mnt");
    for (const QString& folder : folders)
        if (QFileInfo(folder).isDir())
            return folder;
    return QDir::homePath();
}

// Every file type other than MPEG-4 gets the QuickTime filter, so a third type would need its own
// branch.
QString filterFor(Delivery delivery) {
    return fileType(delivery) == MovieFileType::mpeg4 ? QStringLiteral("MPEG-4 movie (*.mp4)")
                                                      : QStringLiteral("QuickTime movie (*.mov)");
}

QString fileNameOf(const std::filesystem::path& path) {
    return QString::fromStdString(path.filename().string());
}

} // namespace

// True means the caller must stop. A missing movie is explained to the user, while a busy model
// refuses silently. Nothing is reserved here: busy_ is only read.
bool PlayerModel::handoffRefused() {
    if (!hasMovie()) {
        fail(QString::fromStdString(PlayerError::empty().errorDescription()));
        return true;
    }
    return busy_;
}

void PlayerModel::handoffDelivery(std::function<void(Delivery)> then) {
    // Copy is never the fallback: when the setting says copy, h264 stands in for it. So with the
    // setting at copy, a reel the planner turns down is written as h264.
    const Delivery preferred =
        settings().delivery() == Delivery::copy ? Delivery::h264 : settings().delivery();
    // On this path the callback runs before handoffDelivery returns; on the one below it runs
    // later. Callers must work with both, so their lambdas hold values, not references to locals.
    if (!settings().handoffCopies()) {
        then(preferred);
        return;
    }
    // Only a copy the planner accepts is chosen; otherwise the movie is written in the preferred format.
    continueOn(
        QtConcurrent::run([reel = reel_] { return ExportEngine::canCopyNow(reel); }), this,
        [preferred, then = std::move(then)](bool copies) { then(copies ? Delivery::copy : preferred); });
}

// ---- Pull

void PlayerModel::pullFromVolume(const std::optional<QString>& folder) {
    if (busy_)
        return;
    OpenPanel panel;
    panel.prompt = QStringLiteral("Pull");
    panel.message = QStringLiteral("Opens a movie from that drive.");
    panel.startFolder = folder.value_or(drivesFolder());
    panel.nameFilters = {Handoff::nameFilter(Handoff::movieTypes())};
    auto* asker = prompter();
    // A cancelled panel and a missing prompter both give an empty result, and both end quietly.
    const auto chosen = asker ? asker->chooseOpen(panel) : std::nullopt;
    // open() queues its work, so any question about unsaved cuts comes after this method has
    // returned.
    if (chosen)
        open(*chosen);
}

void PlayerModel::beginCamera(const std::optional<QString>& cameraID) {
    if (busy_)
        return;
    // The id is set before the flag, so whatever reacts to the flag finds the new camera. No id
    // becomes an empty string.
    setCameraID(cameraID.value_or(QString()));
    setShowCamera(true);
}

void PlayerModel::pullScreen() {
    if (!busy_)
        setShowScreen(true);
}

void PlayerModel::pullPhotos() {
    if (!busy_)
        setShowPhotos(true);
}

// ---- Push

void PlayerModel::pushToFolder(const std::optional<QString>& startingAt) {
    if (handoffRefused())
        return;
    // The empty callback means there is no further step once the movie is written.
    writeHandoff(startingAt, pushed, {});
}

void PlayerModel::pushToApp() {
    if (handoffRefused())
        return;
    auto panel = Panels::chooseApplication(
        QStringLiteral("Choose App"), QStringLiteral("The movie is written first, then opened in that app."));
    auto* asker = prompter();
    const auto chosen = asker ? asker->chooseOpen(panel) : std::nullopt;
    if (!chosen)
        return;
    // The refusal check runs again in there, which also covers a change of state while the panel
    // was up.
    pushToSavedApp(*chosen, desktop::applicationName(*chosen));
}

void PlayerModel::pushToSavedApp(const QString& path, const QString& name) {
    if (handoffRefused())
        return;
    // Checked before the export, so a movie is not written for an application that is gone.
    if (!QFileInfo::exists(path)) {
        fail(ResultSentences::notOnThisComputer(name));
        return;
    }
    writeHandoff(std::nullopt, pushed,
                 [this, path, name](const std::filesystem::path& movie, const QString& kept) {
                     openInApp(path, name, movie, kept, pushed);
                 });
}

void PlayerModel::writeHandoff(const std::optional<QString>& startingAt, const QString& verb,
                               ExportDone then) {
    // The panel waits for the delivery, because the suggested extension and the filter both depend
    // on it.
    handoffDelivery([this, startingAt, verb, then = std::move(then)](Delivery delivery) {
        const auto extension = fileExtension(delivery);
        SavePanel panel;
        panel.prompt = verb;
        panel.message = QStringLiteral("Writes a new movie. The open movie stays as it is.");
        panel.startFolder = startingAt.value_or(drivesFolder());
        // A title of "Harbour" and the extension "mp4" give "Harbour-Halvorin.mp4".
        panel.suggestedName = title_ + QStringLiteral("-Halvorin.") + QString::fromStdString(extension);
        panel.nameFilters = {filterFor(delivery)};
        auto* asker = prompter();
        const auto chosen = asker ? asker->chooseSave(panel) : std::nullopt;
        if (!chosen)
            return;
        const std::filesystem::path chosenPath = chosen->toStdString();
        // The corrected path, not the chosen one, is what gets written. The check takes both, so a
        // refusal can take account of the path the user picked.
        const auto target = WriteGuard::correctedTarget(chosenPath, extension);
        if (const auto refusal = cannotWrite(target, chosenPath)) {
            fail(*refusal);
            return;
        }
        exportMovie(target, delivery, verb, then);
    });
}

void PlayerModel::openInApp(const QString& app, const QString& name, const std::filesystem::path& file,
                            const QString& kept, const QString& verb) {
    const QString path = QString::fromStdString(file.string());
    // An application entry is started by its Exec line, a program with the file as its only argument;
    // neither goes through a shell.
    const bool started = app.endsWith(QStringLiteral(".desktop")) ? desktop::openWith(app, path)
                                                                  : QProcess::startDetached(app, {path});
    // Started means only that the launch worked, not that the application could read the movie.
    // When it fails, the written movie is left where it is.
    if (started)
        say(ResultSentences::openedIn(verb, fileNameOf(file), name, kept));
    else
        fail(ResultSentences::didNotOpen(name, QStringLiteral("It could not be started.")));
}

// ---- Post

void PlayerModel::writePosted(ExportDone done) {
    // Unlike writeHandoff this shows no panel, so a missing folder or name has to end in a
    // message.
    handoffDelivery([this, done = std::move(done)](Delivery delivery) {
        const auto folder = Handoff::moviesFolder();
        if (!folder) {
            fail(QString::fromStdString(folder.error().text));
            return;
        }
        // A free name now, so that a full series is said before anything is written; the movie takes the
        // first name still free once it is whole, in one step that never replaces, so two windows posting
        // one title never share a file and no empty file stands under the name while it is written.
        const QString prefix = title_ + QStringLiteral("-Halvorin");
        const QString extension = QString::fromStdString(fileExtension(delivery));
        const auto first = Handoff::uniqueFileIn(*folder, prefix, extension);
        if (!first) {
            fail(QString::fromStdString(first.error().text));
            return;
        }
        exportMovie(first->toStdString(), delivery, posted, done, {},
                    [folder = *folder, prefix, extension](const std::filesystem::path& partial) {
                        // Values only are captured, not the model, so this step does not depend on
                        // the window. The return type has room only for a path, so a failure
                        // leaves as an exception carrying the text.
                        const auto placed = Handoff::placeUnderFreeName(partial, folder, prefix, extension);
                        if (!placed)
                            throw std::runtime_error(placed.error().text);
                        return std::filesystem::path(QFile::encodeName(*placed).toStdString());
                    });
    });
}

void PlayerModel::post(const QString& named) {
    if (handoffRefused())
        return;
    // Looked up before the export, so an unknown service costs no written movie.
    const auto title = SocialCatalog::platformService(named);
    if (!title) {
        fail(ResultSentences::noService);
        return;
    }
    // Mail is the one service this desktop can make.
    writePosted([this, title = *title](const std::filesystem::path& movie, const QString& kept) {
        // Said before the mail is started, so that a refusal comes after this sentence and is not
        // covered by it.
        say(ResultSentences::postedWith(fileNameOf(movie), title, kept));
        mailPosted(QString::fromStdString(movie.string()));
    });
}

void PlayerModel::mailPosted(const QString& path) {
    // The callback may come after the document is closed. QPointer turns null when the model is
    // destroyed, and the refusal is then dropped. The message names the movies folder because the
    // movie stays there.
    desktop::sendMail(path, [model = QPointer<PlayerModel>(this)] {
        if (model)
            model->fail(ResultSentences::serviceRefused(QString::fromLatin1(SocialCatalog::mailTitle),
                                                        Handoff::shownMoviesFolder()));
    });
}

void PlayerModel::postToSavedApp(const QString& path, const QString& name) {
    if (handoffRefused())
        return;
    if (!QFileInfo::exists(path)) {
        fail(ResultSentences::notOnThisComputer(name));
        return;
    }
    // Same last step as a push to an application, but the movie goes to the movies folder and the
    // sentence says posted.
    writePosted([this, path, name](const std::filesystem::path& movie, const QString& kept) {
        openInApp(path, name, movie, kept, posted);
    });
}

void PlayerModel::postCopy() {
    if (handoffRefused())
        return;
    writePosted([this](const std::filesystem::path& movie, const QString& kept) {
        // The clipboard keeps its earlier contents until the export calls back.
        desktop::copyFileToClipboard(QString::fromStdString(movie.string()));
        say(ResultSentences::copiedPost(fileNameOf(movie), kept, Handoff::shownMoviesFolder()));
    });
}

void PlayerModel::postOther() {
    if (handoffRefused())
        return;
    writePosted([this](const std::filesystem::path& movie, const QString& kept) {
        // fromLocalFile escapes what a URL would misread: in "Clip #2.mp4" the part from # on
        // would otherwise be taken as a fragment.
        setShareURL(QUrl::fromLocalFile(QString::fromStdString(movie.string())));
        say(ResultSentences::chooseService(fileNameOf(movie), kept, Handoff::shownMoviesFolder()));
    });
}

} // namespace vantrel
