#include <VantrelUi/Window/NewMovieSheet.h>
#include <VantrelUi/Window/PhotosSheet.h>

#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Services/Continuation.h>
#include <Vantrel/Services/Handoff.h>
#include <Vantrel/Services/OutFile.h>

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>

namespace vantrel {

namespace PulledMovie {

media::Result<QString> import(const QString& source, const QString& folder) {
    QString ext = QFileInfo(source).suffix();
    if (ext.isEmpty())
        ext = QStringLiteral("mov");
    const QString target = folder + QStringLiteral("/Photos-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + ext;
    const std::filesystem::path to(QFile::encodeName(target).toStdString());
    const auto partial = OutFile::partial(to);
    std::error_code error;
    std::filesystem::copy_file(std::filesystem::path(QFile::encodeName(source).toStdString()), partial,
                               error);
    // The copy takes its name only when complete, and never over a file that is there.
    if (!error && ::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        error = std::error_code(errno, std::generic_category());
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return media::MediaError::writing(target.toStdString(), error.message());
    }
    return target;
}

} // namespace PulledMovie

PhotosSheet::PhotosSheet(WenloLook& look, Handlers handlers, QWidget* parent)
    : SheetDialog(parent), handlers_(std::move(handlers)) {
    setWindowTitle(tr("Photos"));
    auto* column = NewMovieSheet::frame(this, 20, 360);
    column->addWidget(NewMovieSheet::text(tr("Photos"), look, NewMovieSheet::Ink::play, this));
    column->addWidget(NewMovieSheet::text(
        tr("Opens a video you choose. The library itself stays where it is."), Theme::dim(), this));
    choose_ = NewMovieSheet::button(tr("Choose a video"), QStringLiteral("photo.on.rectangle"), {}, this);
    column->addWidget(choose_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_ = NewMovieSheet::button(tr("Cancel"), QStringLiteral("xmark"), {}, this);
    row->addWidget(cancel_);
    column->addLayout(row);
    connect(choose_, &QPushButton::clicked, this, &PhotosSheet::chooseRequested);
    connect(cancel_, &QPushButton::clicked, this, &PhotosSheet::reject);
}

void PhotosSheet::choose(const QString& path) {
    if (path.isEmpty() || path == chosen_)
        return;
    chosen_ = path;
    auto folder = handlers_.folder ? handlers_.folder : [] { return Handoff::moviesFolder(); };
    // The window (or, without one, the sheet) hears the end: a Cancel in between does not stop the copy.
    QObject* context = parentWidget() ? static_cast<QObject*>(parentWidget()) : this;
    continueOn(QtConcurrent::run([path, folder]() -> media::Result<QString> {
                   auto where = folder();
                   if (!where)
                       return where.error();
                   return PulledMovie::import(path, *where);
               }),
               context, [handlers = handlers_](const media::Result<QString>& copy) {
                   if (copy) {
                       if (handlers.opened)
                           handlers.opened(*copy);
                   } else if (handlers.failed) {
                       handlers.failed(tr("Could not open that video."));
                   }
               });
}

} // namespace vantrel
