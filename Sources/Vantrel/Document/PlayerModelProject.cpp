// Saving the edit as a project file, and the close question.
#include <Vantrel/Document/PlayerModel.h>

#include <Vantrel/Document/Bookmark.h>
#include <Vantrel/Document/ProjectFile.h>
#include <Vantrel/Document/Prompter.h>
#include <Vantrel/Look/WenloSettings.h>

#include <Desktop/RecentDocuments.h>

#include <QSaveFile>

namespace vantrel {

media::Result<std::monostate, QString> PlayerModel::writeProject(const QString& path) const {
    VantrelKit::Reel copy = reel_;
    for (auto& media : copy.media)
        media.bookmark = Bookmark::make(QString::fromStdString(media.path));
    std::string bytes;
    try {
        bytes = ProjectFile::encode(copy);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    // Written beside the target and put in its place in one step: never a half-written project.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        return file.errorString();
    if (!file.commit())
        return file.errorString();
    return std::monostate{};
}

bool PlayerModel::saveProjectModal() {
    Prompter* asker = prompter();
    if (!asker)
        return false;
    const SavePanel panel = Panels::saveProject(title_);
    const auto chosen = asker->chooseSave(panel);
    if (!chosen || chosen->isEmpty())
        return false;
    // The extension is forced whatever the panel did, so a project never lands on a movie.
    const QString path = withForcedSuffix(*chosen, panel.forcedSuffix);
    if (!writeProject(path)) {
        fail(QStringLiteral("Could not save the project."));
        return false;
    }
    setDirty(false);
    say(QStringLiteral("Saved the project. The movie files were not changed."));
    recent().note(path);
    return true;
}

CloseAnswer PlayerModel::confirmClose() {
    if (!dirty_)
        return CloseAnswer::proceed;
    if (!settings().askBeforeDiscard()) {
        setDirty(false);
        return CloseAnswer::discarded;
    }
    const Question question = Questions::close();
    Prompter* asker = prompter();
    switch (asker ? asker->ask(question) : question.dismissed) {
    case 0:
        return saveProjectModal() ? CloseAnswer::proceed : CloseAnswer::cancel;
    case 1:
        setDirty(false);
        return CloseAnswer::discarded;
    default:
        return CloseAnswer::cancel;
    }
}

} // namespace vantrel
