// Saving the edit as a project file, and the close question.
#include <Vantrel/Document/PlayerModel.h>

#include <Vantrel/Document/Bookmark.h>
#include <Vantrel/Document/ProjectFile.h>
#include <Vantrel/Document/Prompter.h>
#include <Vantrel/Look/WenloSettings.h>

#include <Desktop/RecentDocuments.h>
#include <Desktop/WholeFile.h>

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
    // Never a half-written project: the old one stays until the new one is whole on the disk.
    if (const auto failure = desktop::WholeFile::write(path, QByteArray::fromStdString(bytes)))
        return failure->reason();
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
    if (const auto written = writeProject(path); !written) {
        // The sentence every project failure says, then why in the system's words: "… Permission denied."
        fail(QStringLiteral("Could not save the project. ") + written.error() + u'.');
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
