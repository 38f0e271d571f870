/*
 * Copies a picked video into a folder on a worker thread and hands the copy's path, or a sentence
 * about the failure, to the handlers. The sheet's button only emits a request; the answer comes
 * back through choose(), which starts the copy and returns at once. The worker resolves the folder
 * first, then streams the bytes into a temporary file and puts that in place under a fresh name.
 * The result is delivered to the parent widget when there is one, so the work holds copies of the
 * path and handlers and needs nothing from the sheet.
 */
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
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

namespace vantrel {

namespace PulledMovie {

media::Result<QString> import(const QString& source, const QString& folder) {
    // Only the part after the last dot counts, and its case stays: "trip.day1.MP4" gives "MP4".
    QString ext = QFileInfo(source).suffix();
    if (ext.isEmpty())
        ext = QStringLiteral("mov");
    const QString target = folder + QStringLiteral("/Photos-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + ext;
    const std::filesystem::path to(QFile::encodeName(target).toStdString());
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return media::MediaError{PhotosSheet::tr("Could not open that video.").toStdString()};
    // The bytes alone are copied, never the mode: a share or a stick may refuse to be told one.
    OutFile::Writing writing(to);
    if (const auto error = writing.created())
        return media::MediaError::writing(target.toStdString(), AVERROR(error.value()));
    // One mebibyte per round, left uninitialised because only the bytes that read() filled are
    // written out.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0)
            return media::MediaError{PhotosSheet::tr("Could not open that video.").toStdString()};
        if (got == 0)
            break;
        // write() may take less than it was offered. If 1,000,000 of 1,048,576 bytes go out, the
        // next turn starts at done = 1,000,000 and offers the remaining 48,576.
        for (qint64 done = 0; done < got;) {
            const ssize_t put =
                ::write(writing.descriptor(), buffer.constData() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            // A return of zero sets no errno, so it is reported as EIO; going round again could
            // loop for ever.
            if (put <= 0)
                return media::MediaError::writing(target.toStdString(), AVERROR(put < 0 ? errno : EIO));
            done += put;
        }
    }
    // The copy takes its name only when whole, by the placer every finished file goes through.
    try {
        OutFile::place(writing.path(), to);
    } catch (const FileError& error) {
        return media::MediaError{error.what()};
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
    // Remembered before the copy starts, so a repeat of the same path is turned away while the
    // first is still running.
    chosen_ = path;
    auto folder = handlers_.folder ? handlers_.folder : [] { return Handoff::moviesFolder(); };
    // The window (or, without one, the sheet) hears the end: a Cancel in between does not stop the copy.
    QObject* context = parentWidget() ? static_cast<QObject*>(parentWidget()) : this;
    // folder() runs on the worker too, so a handler given for it must not touch widgets.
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
                       handlers.failed(QString::fromStdString(copy.error().text));
                   }
               });
}

} // namespace vantrel
