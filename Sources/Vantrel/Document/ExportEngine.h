// The one road by which a document writes a new movie: into a hidden partial file beside the destination,
// then chapters, then the partial put in place in one step. Holds everything a running export needs, so a
// document that goes away mid-write leaves no partial file and no dangling work behind.
#pragma once

#include <Vantrel/Document/SourceStamps.h>
#include <Vantrel/Services/Chapters.h>
#include <Vantrel/Services/Delivery.h>
#include <VantrelKit/Reel.h>

#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace media {
class ExportSession;
}

namespace vantrel {

// The preferences the engine reads, each at the moment it needs it, and how it shows a finished file.
struct ExportPreferences {
    std::function<bool()> writeChapters;
    std::function<bool()> revealExport;
    std::function<void(const QString&)> reveal;
    // The shared preferences and the file manager.
    static ExportPreferences standard();
};

struct ExportJob {
    enum class Kind { movie, vertical };
    Kind kind = Kind::movie; // vertical: the short, 1080 × 1920 H.264, "Made …", never revealed
    std::filesystem::path destination;
    Delivery delivery = Delivery::h264;
    std::optional<QString> verb; // "Pushed", "Posted"; nothing for Export
    VantrelKit::Reel reel;       // what is written
    // The reel whose marks become chapters, read when the movie has been written; `reel` when not given.
    std::function<VantrelKit::Reel()> chaptersReel;
    bool holdsPitch = false;
    // After success only, once the status text is set: the destination and the sources sentence.
    std::function<void(const std::filesystem::path&, const QString& kept)> done;
    // After every way out that placed nothing (failed, cancelled, refused on start or abandoned).
    std::function<void()> dropped;
    // How the finished partial takes its name, on a worker thread, when not simply at `destination`: the
    // name it took. Throws on failure, with the sentence to say.
    std::function<std::filesystem::path(const std::filesystem::path& partial)> place;
};

class ExportEngine : public QObject {
    Q_OBJECT
public:
    explicit ExportEngine(ExportPreferences preferences = ExportPreferences::standard(),
                          QObject* parent = nullptr);
    // Abandons a running export without a word, and waits for nothing: a writer still running is let go.
    ~ExportEngine() override;

    // Starts writing and returns at once; every outcome is signalled. While a movie is being written
    // nothing starts and nothing is said (one writer per document), and the answer is false.
    bool start(ExportJob job);
    // Stop: the export ends as cancelled. Also while it is still being prepared.
    void stopExport();
    // Quit: cancels the writer (the session, or the chapters and the placing), waits until `deadline` for it
    // to stop and remove what it wrote, and deletes the partial file; nothing is placed afterwards.
    void abandonExport(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // Whether the original frames of `reel` can be copied: the edit leaves the picture untouched and the copy
    // planner accepts its source and every piece. Opens the source: call it off the main thread.
    struct CopyOffer {
        bool offered = false;
        std::optional<QString> refusal; // the copy planner's sentence, when it refused the source or a piece
    };
    static CopyOffer copyOfferNow(const VantrelKit::Reel& reel);
    static bool canCopyNow(const VantrelKit::Reel& reel) { return copyOfferNow(reel).offered; }

    // The chapter step's writer, the same for every engine; a test stands in one of its own. The flag is set
    // when the export is abandoned (a quit): the writer stops and removes what it wrote.
    using ChapterWriter = Chapters::Written (*)(const std::vector<VantrelKit::Mark>&, std::int64_t,
                                                const std::filesystem::path&, const std::atomic<bool>*);
    static ChapterWriter chapterWriter;

    bool busy() const { return run_ != nullptr; }
    // The partial file of the running export.
    std::optional<std::filesystem::path> unfinished() const;
    // The running export session, once writing has begun.
    media::ExportSession* session() const { return session_.get(); }

signals:
    void busyChanged(bool busy);
    void progressChanged(double progress);
    // A status text that is no failure.
    void said(const QString& text);
    // A failure's sentence: the document raises its problem flag and notes the bench.
    void failed(const QString& text);
    void sessionOrPartialChanged();

private:
    struct Run;
    struct Prepared;
    struct Finished;
    void begin(const std::shared_ptr<Run>& run, Prepared prepared);
    void written(const std::shared_ptr<Run>& run);
    void placed(const std::shared_ptr<Run>& run, const Finished& finished);
    void endExport(bool placed);
    void abandon(bool quietly, QDeadlineTimer deadline);
    static std::string namedAsChosen(std::string text, const Run& run);

    ExportPreferences preferences_;
    std::shared_ptr<Run> run_;
    // Owned here alone, so that dropping it waits for its writer.
    std::unique_ptr<media::ExportSession> session_;
    // The chapters and the placing, once writing has ended.
    QFuture<void> finishing_;
    QTimer timer_;
};

} // namespace vantrel
