// The document's state and playback: fields, the 1/30 s tick, the end of the item, the out point of
// selection-only playback, volume, readout, picture size and the derived texts.
#include <Vantrel/Document/PlayerModel.h>

#include <Vantrel/Document/Prompter.h>
#include <Vantrel/Look/WenloSettings.h>

#include <Desktop/RecentDocuments.h>
#include <Media/ExportSession.h>
#include <Media/Player.h>
#include <Media/PlayerItem.h>
#include <VantrelKit/Saturating.h>

#include <QTimer>
#include <QUndoStack>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vantrel {

using VantrelKit::Micros;
using VantrelKit::Reel;

namespace {

constexpr Micros tickInterval = 33'333; // 1/30 s
constexpr Micros tickSlack = 20'000;    // a tick closer than this to the playhead leaves the reel alone
constexpr Micros seekTolerance = 100'000;

QList<QPointer<PlayerModel>>& livingTable() {
    static QList<QPointer<PlayerModel>> table;
    return table;
}

// The reel without its playhead, to tell a playhead move from any other change.
bool sameButPlayhead(const Reel& a, const Reel& b) {
    if (a.playhead == b.playhead)
        return a == b;
    Reel c = b;
    c.playhead = a.playhead;
    return a == c;
}

} // namespace

PlayerModel::PlayerModel(QObject* parent) : PlayerModel(DocumentEnvironment{}, parent) {}

PlayerModel::PlayerModel(DocumentEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), id_(VantrelKit::Uuid::random()),
      title_(QStringLiteral("Halvorin")) {
    makePlayer();
    undoStack_ = new QUndoStack(this);
    livingTable().append(this);

    auto& prefs = settings();
    readout_ = prefs.readout();
    pictureFit_ = prefs.openingSize();
    reel_.loop = prefs.loopOnOpen();
    reel_.playSelectionOnly = prefs.selectionOnlyOnOpen();
}

void PlayerModel::makePlayer() {
    if (environment_.clock)
        player_ = std::make_unique<media::Player>(environment_.clock);
    else if (environment_.sound)
        player_ = std::make_unique<media::Player>(environment_.sound);
    else
        player_ = std::make_unique<media::Player>();
    player_->setVolume(muted_ ? 0.0f : static_cast<float>(volume_));
    const quint64 serial = ++playerSerial_;

    // Connected with the document as context: nothing arrives after it is gone. Each callback runs a moment
    // later on the main thread, so it may find state changed in between.
    player_->setPeriodicInterval(tickInterval);
    connect(player_.get(), &media::Player::periodicTime, this, [this, serial](qint64 time) {
        QMetaObject::invokeMethod(
            this,
            [this, serial, time, seekId = player_->lastSeekId()] {
                if (serial == playerSerial_)
                    tick(time, seekId);
            },
            Qt::QueuedConnection);
    });
    connect(player_.get(), &media::Player::reachedEnd, this, [this](quint64 serial) {
        QMetaObject::invokeMethod(
            this, [this, serial] { ended(serial); }, Qt::QueuedConnection);
    });
    connect(player_.get(), &media::Player::itemFailed, this, [this](quint64 serial, const QString& reason) {
        if (serial != player_->currentItemSerial())
            return;
        if (remote_)
            streamFailed();
        else
            fail(reason); // the window stays, showing what could be read
    });
    connect(player_.get(), &media::Player::soundFailed, this, [this](quint64 serial, const QString& reason) {
        if (serial != player_->currentItemSerial())
            return;
        fail(reason);
        soundSaid_ = reason;
    });
    // Only what was said of the sound goes: a sentence said since stays, though no longer a problem's.
    connect(player_.get(), &media::Player::soundReturned, this, [this](quint64 serial) {
        if (serial != player_->currentItemSerial() || soundSaid_.isEmpty())
            return;
        putMessage(message_ == soundSaid_ ? QString() : message_, false);
    });
}

PlayerModel::~PlayerModel() {
    newestGeneration_->store(-1);
    livingTable().removeAll(this);
    livingTable().removeAll(nullptr);
}

QList<PlayerModel*> PlayerModel::living() {
    QList<PlayerModel*> result;
    for (const auto& model : livingTable())
        if (model)
            result.append(model);
    return result;
}

WenloSettings& PlayerModel::settings() const {
    return environment_.settings ? *environment_.settings : WenloSettings::shared();
}

desktop::RecentDocuments& PlayerModel::recent() const {
    return environment_.recent ? *environment_.recent : desktop::RecentDocuments::shared();
}

Prompter* PlayerModel::prompter() const {
    return environment_.prompter ? environment_.prompter : Prompter::installed();
}

// ---- Publishing

void PlayerModel::putReel(Reel reel) {
    if (reel == reel_)
        return;
    const Reel old = std::exchange(reel_, std::move(reel));
    const bool moved = old.playhead != reel_.playhead;
    const bool other = !sameButPlayhead(old, reel_);
    const bool lengthChanged = old.duration() != reel_.duration();
    if (other)
        emit reelChanged();
    if (moved)
        emit playheadChanged(reel_.playhead);
    if (moved || lengthChanged)
        emit timeTextChanged();
    if (lengthChanged || old.selection != reel_.selection)
        emit statusTextChanged();
}

void PlayerModel::putPlayhead(Micros playhead) {
    Reel next = reel_;
    next.playhead = playhead;
    putReel(std::move(next));
}

void PlayerModel::setReel(Reel reel) {
    putReel(std::move(reel));
}

void PlayerModel::putTitle(const QString& title) {
    if (title == title_)
        return;
    title_ = title;
    emit titleChanged();
}

void PlayerModel::putMessage(const QString& message, bool problem) {
    if (!problem)
        soundSaid_.clear();
    if (message == message_ && problem == problem_)
        return;
    message_ = message;
    problem_ = problem;
    emit statusTextChanged();
}

void PlayerModel::putPlaying(bool playing) {
    if (playing == playing_)
        return;
    playing_ = playing;
    emit playingChanged(playing_);
}

void PlayerModel::putReadout(VantrelKit::Readout readout) {
    if (readout == readout_)
        return;
    readout_ = readout;
    emit readoutChanged();
    emit timeTextChanged();
    emit statusTextChanged();
}

void PlayerModel::putRemote(bool remote) {
    if (remote == remote_)
        return;
    remote_ = remote;
    emit remoteChanged(remote_);
}

void PlayerModel::putFrames(QList<FilmFrame> frames) {
    frames_ = std::move(frames);
    emit framesChanged();
}

void PlayerModel::putPeaks(std::vector<float> peaks, std::vector<Micros> beats) {
    peaks_ = std::move(peaks);
    beats_ = std::move(beats);
    emit peaksChanged();
}

void PlayerModel::setDirty(bool dirty) {
    if (dirty == dirty_)
        return;
    dirty_ = dirty;
    emit dirtyChanged(dirty_);
}

void PlayerModel::setShowLocation(bool shown) {
    if (std::exchange(showLocation_, shown) != shown)
        emit sheetsChanged();
}

void PlayerModel::setShowCamera(bool shown) {
    if (std::exchange(showCamera_, shown) != shown)
        emit sheetsChanged();
}

void PlayerModel::setShowScreen(bool shown) {
    if (std::exchange(showScreen_, shown) != shown)
        emit sheetsChanged();
}

void PlayerModel::setShowPhotos(bool shown) {
    if (std::exchange(showPhotos_, shown) != shown)
        emit sheetsChanged();
}

void PlayerModel::setCameraID(const QString& id) {
    if (std::exchange(cameraID_, id) != id)
        emit sheetsChanged();
}

void PlayerModel::setShareURL(const QUrl& url) {
    if (std::exchange(shareURL_, url) != url)
        emit shareURLChanged(shareURL_);
}

void PlayerModel::setVolume(double volume) {
    volume_ = std::clamp(volume, 0.0, 1.0);
    player_->setVolume(muted_ ? 0.0f : static_cast<float>(volume_));
    emit volumeChanged(volume_);
}

void PlayerModel::setBench(Bench* bench) {
    bench_ = bench;
}

void PlayerModel::setWindow(DocumentWindow* window) {
    window_ = window;
}

void PlayerModel::noteToBench() {
    if (bench_)
        bench_->note(*this);
}

// ---- Derived

bool PlayerModel::canCut() const {
    return !remote_ && reel_.selection.has_value();
}

bool PlayerModel::canPaste() const {
    return !remote_ && bench_ && bench_->scrap().has_value();
}

bool PlayerModel::hasMovie() const {
    return reel_.duration() >= 1 && !remote_;
}

QString PlayerModel::timeText() const {
    return QString::fromStdString(
        VantrelKit::Clock::pair(reel_.playhead, reel_.duration(), frameRate_, readout_));
}

QString PlayerModel::statusText() const {
    if (!message_.isEmpty())
        return message_;
    // A stream's reel is empty, yet something is open.
    if (!reel_.selection)
        return reel_.duration() != 0 || remote_ ? QStringLiteral(" ")
                                                : QStringLiteral("Open a movie, or drop one on the window.");
    const Micros length = VantrelKit::detail::sub(reel_.selection->end, reel_.selection->start);
    return QStringLiteral("Selection ") +
           QString::fromStdString(VantrelKit::Clock::text(length, frameRate_, readout_));
}

bool PlayerModel::holdsPitch(const Reel& reel) const {
    if (!settings().holdPitch())
        return false;
    return std::any_of(reel.pieces.begin(), reel.pieces.end(),
                       [](const VantrelKit::Piece& p) { return p.sourceDuration != p.timelineDuration; });
}

std::optional<QSize> PlayerModel::contentSizeFor(QSizeF picture, PictureFit fit, double scale) {
    if (fit == PictureFit::fit || !(picture.width() > 1))
        return std::nullopt;
    const double s = std::max(1.0, scale);
    const double factor = fit == PictureFit::half ? 0.5 : fit == PictureFit::double_ ? 2.0 : 1.0;
    const double w = picture.width() * factor / s;
    const double h = picture.height() * factor / s;
    const double width = w >= 800 ? w : 800;
    const double height = h >= 360 ? h + 200 : 560;
    return QSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
}

// ---- Seeks

Micros PlayerModel::clamped(Micros t) const {
    return std::min(reel_.duration(), std::max<Micros>(0, t));
}

void PlayerModel::seekExactly(Micros t) {
    playheadSeek_ = player_->seek(std::max<Micros>(0, t));
}

void PlayerModel::seekTolerantly(Micros t) {
    playheadSeek_ = player_->seek(std::max<Micros>(0, t), seekTolerance, seekTolerance);
}

// ---- The tick and the end of the item

void PlayerModel::tick(Micros playerTime, quint64 seekId) {
    if (scrubbing_)
        return;
    if (remote_) {
        putPlaying(player_->rate() != 0);
        return;
    }
    // A time from before the newest seek is where the player was, not where the document has put it.
    if (seekId >= playheadSeek_ && std::abs(VantrelKit::detail::sub(playerTime, reel_.playhead)) > tickSlack)
        putPlayhead(std::min(reel_.duration(), playerTime));
    // A player waiting for its new item after a rebuild still counts as playing, so Space pauses it.
    putPlaying(player_->timeControlStatus() != media::TimeControl::Paused || reverseTimer_ != nullptr);
    if (playing_ && reel_.playSelectionOnly && reel_.selection && reel_.playhead >= reel_.selection->end)
        hitOut(*reel_.selection);
}

void PlayerModel::hitOut(const VantrelKit::Selection& selection) {
    if (reel_.loop) {
        seekExactly(selection.start);
        if (shuttleSpeed_ >= 0)
            player_->play();
        return;
    }
    pause();
    putPlayhead(selection.end);
    seekExactly(selection.end);
}

void PlayerModel::ended(quint64 itemSerial) {
    if (itemSerial == 0 || itemSerial != player_->currentItemSerial())
        return;
    if (reel_.loop) {
        const Micros start = reel_.playSelectionOnly && reel_.selection ? reel_.selection->start : 0;
        seekExactly(start);
        player_->play();
        return;
    }
    putPlaying(false);
}

// ---- Playback

void PlayerModel::play() {
    if (reel_.duration() < 1 && !remote_)
        return;
    putMessage({}, problem_);
    const auto& s = reel_.selection;
    if (reel_.playSelectionOnly && s && (reel_.playhead < s->start || reel_.playhead >= s->end)) {
        putPlayhead(s->start);
        seekExactly(s->start);
    }
    stopReverse();
    shuttleSpeed_ = 1;
    player_->play();
    putPlaying(true);
}

void PlayerModel::pause() {
    stopReverse();
    shuttleSpeed_ = 0;
    const bool running = player_->timeControlStatus() == media::TimeControl::Playing;
    player_->pause();
    // Play stops anywhere inside a frame, and the last tick may have been left alone a frame before that: the
    // playhead takes the time whose picture the stage keeps, so In, Out and the edits take that picture.
    if (running && !remote_ && !scrubbing_ && player_->lastSeekId() >= playheadSeek_)
        if (const auto now = player_->currentTime())
            putPlayhead(clamped(*now));
    putPlaying(false);
}

void PlayerModel::stopReverse() {
    if (reverseTimer_) {
        reverseTimer_->stop();
        reverseTimer_->deleteLater();
        reverseTimer_ = nullptr;
    }
}

void PlayerModel::playFromIn() {
    const Micros start = reel_.selection ? reel_.selection->start : 0;
    putPlayhead(start);
    seekExactly(start);
    play();
}

void PlayerModel::jump(Micros to) {
    const Micros t = clamped(to);
    putPlayhead(t);
    seekExactly(t);
    pause();
}

void PlayerModel::bumpVolume(double change) {
    if (muted_) {
        muted_ = false;
        emit mutedChanged(false);
    }
    setVolume(std::min(1.0, std::max(0.0, volume_ + change)));
}

void PlayerModel::toggleMute() {
    muted_ = !muted_;
    player_->setVolume(muted_ ? 0.0f : static_cast<float>(volume_));
    emit mutedChanged(muted_);
}

void PlayerModel::cycleReadout() {
    const auto& all = VantrelKit::allReadouts;
    const auto at = std::find(all.begin(), all.end(), readout_);
    const auto next = (at == all.end() || at + 1 == all.end()) ? all.front() : *(at + 1);
    putReadout(next);
}

void PlayerModel::toggleLoop() {
    Reel next = reel_;
    next.loop = !next.loop;
    putReel(std::move(next));
    setDirty(true);
    noteToBench();
}

void PlayerModel::toggleSelectionOnly() {
    Reel next = reel_;
    next.playSelectionOnly = !next.playSelectionOnly;
    const auto& s = next.selection;
    const bool moveIn = next.playSelectionOnly && s && (next.playhead < s->start || next.playhead >= s->end);
    if (moveIn)
        next.playhead = s->start;
    putReel(next);
    setDirty(true);
    if (moveIn)
        seekExactly(next.playhead);
    noteToBench();
}

void PlayerModel::applyPicture(PictureFit fit) {
    if (std::exchange(pictureFit_, fit) != fit)
        emit pictureFitChanged();
    if (fit == PictureFit::fit || !window_)
        return;
    if (auto size = contentSizeFor(pictureSize_, fit, window_->backingScale()))
        window_->resizeContent(*size);
}

// While the pointer is down the stage shows the frame an edge there takes: an exact seek, by the one rule. A
// newer seek abandons the one in hand, so a quick drag queues nothing.
void PlayerModel::previewPlayhead(Micros time) {
    const Micros t = clamped(time);
    putPlayhead(t);
    seekExactly(t);
}

void PlayerModel::previewSelection(Micros from, Micros to) {
    auto next = reel_.withSelection(from, to);
    if (!next)
        return;
    next->playhead = std::min(next->duration(), std::max(from, to));
    const Micros t = next->playhead;
    putReel(std::move(*next));
    seekExactly(t);
}

void PlayerModel::fail(const QString& sentence) {
    soundSaid_.clear();
    putMessage(sentence, true);
    noteToBench();
}

void PlayerModel::say(const QString& sentence) {
    putMessage(sentence, false);
}

// ---- Parking

void PlayerModel::letMediaGo() {
    if (mediaLetGo_)
        return;
    mediaLetGo_ = true;
    pause();
    // A build or a strip read under way is of no use to a hidden window: its return builds anew. The frame
    // grid goes with the media, and a read of its sources' frames with it.
    newestGeneration_->store(++buildGen_);
    frameGrid_.reset();
    if (remote_ && player_->currentItem())
        parkedStream_ = player_->currentItem()->url();
    {
        // The player goes whole: its speaker holds the sound device for as long as the player lives, and its
        // engines hold the decoders and pictures. The new one opens nothing until it is given an item.
        const std::unique_ptr<media::Player> leaving = std::exchange(player_, nullptr);
        makePlayer();
        playheadSeek_ = 0; // the new player's seeks count from the start
        emit playerChanged();
    }
    putFrames({});
#ifdef __GLIBC__
    // What the decoders' threads freed stays with the process, in their arenas, until it is handed back.
    malloc_trim(0);
#endif
}

void PlayerModel::takeMediaBack() {
    if (!mediaLetGo_)
        return;
    mediaLetGo_ = false;
    if (remote_) {
        if (!parkedStream_.isEmpty())
            player_->replaceCurrentItem(media::PlayerItem::fromUrl(std::exchange(parkedStream_, QUrl())));
        return;
    }
    rebuild(false);
}

} // namespace vantrel
