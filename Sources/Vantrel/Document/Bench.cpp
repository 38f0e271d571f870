/*
 * Tracks which player document the menus act on, which windows are hidden but can still come back,
 * and which file paths wait for a window. Documents are held through weak pointers, so a destroyed
 * model reads as null here and lookups test for that. Parking, dropping and revealing change the
 * parked list first, then settle the active document, and advance the tick last, so a listener to
 * tickChanged sees the finished state.
 */
#include <Vantrel/Document/Bench.h>

#include <Vantrel/Document/PlayerModel.h>

#include <algorithm>

namespace vantrel {

namespace {

QString key(const VantrelKit::Uuid& id) {
    return QString::fromStdString(id.toString());
}

} // namespace

Bench& Bench::shared() {
    static Bench* bench = new Bench;
    return *bench;
}

Bench::Bench(QObject* parent) : QObject(parent) {}

void Bench::setScrap(std::optional<VantrelKit::Scrap> scrap) {
    scrap_ = std::move(scrap);
    emit scrapChanged();
}

void Bench::advance() {
    ++tick_;
    emit tickChanged(tick_);
}

void Bench::note(PlayerModel& model) {
    // Parked entries are matched by id, so news from a hidden document cannot make it the active
    // one.
    const bool parked = std::any_of(parked_.begin(), parked_.end(),
                                    [&](const ParkedWindow& entry) { return entry.id == model.id(); });
    if (!parked)
        active_ = &model;
    advance();
}

void Bench::noteActivated(PlayerModel& model) {
    // Models destroyed since the last activation have become null and are swept out here.
    activations_.removeAll(nullptr);
    // Taking the old entry out before prepending keeps a model in the history once: with A, B, C,
    // activating C gives C, A, B.
    activations_.removeAll(QPointer<PlayerModel>(&model));
    activations_.prepend(&model);
}

void Bench::chooseNextActive(const VantrelKit::Uuid& leaving) {
    // Front to back is the order the windows were last activated in; windows never activated come after.
    QList<PlayerModel*> candidates;
    for (const auto& model : activations_)
        if (model)
            candidates.append(model);
    for (PlayerModel* model : PlayerModel::living())
        if (!candidates.contains(model))
            candidates.append(model);
    // Cleared first, so that the result is null when no candidate has a window on screen.
    active_ = nullptr;
    for (PlayerModel* model : candidates) {
        // The leaving document can still be among the living ones with its window shown, so it is
        // ruled out by id.
        if (model->id() == leaving || !model->window() || !model->window()->isShown())
            continue;
        active_ = model;
        return;
    }
}

void Bench::shelve(PlayerModel& model) {
    QString title = model.title().trimmed();
    if (title.isEmpty())
        title = QStringLiteral("Halvorin");
    const auto id = model.id();
    // Parking a document again moves its entry to the end instead of doubling it; revealMostRecent
    // takes the last entry.
    parked_.removeIf([&](const ParkedWindow& entry) { return entry.id == id; });
    parked_.append({id, title});
    holds_.insert(key(id), &model);
    // A hidden window keeps no decoders, pictures or sound device: many parked windows cost little.
    model.letMediaGo();
    if (active_ && active_->id() == id)
        chooseNextActive(id);
    emit parkedChanged();
    advance();
}

void Bench::drop(PlayerModel& model) {
    const auto id = model.id();
    const bool wasActive = active_ && active_->id() == id;
    activations_.removeAll(QPointer<PlayerModel>(&model));
    removeParked(id);
    if (wasActive)
        chooseNextActive(id);
    advance();
}

void Bench::removeParked(const VantrelKit::Uuid& id) {
    const auto before = parked_.size();
    parked_.removeIf([&](const ParkedWindow& entry) { return entry.id == id; });
    holds_.remove(key(id));
    // In drop and reveal this signal goes out before the active document is settled; the tick that
    // follows marks the end of the change.
    if (parked_.size() != before)
        emit parkedChanged();
}

bool Bench::reveal(const VantrelKit::Uuid& id) {
    const auto hold = holds_.value(key(id));
    if (hold && hold->window()) {
        PlayerModel* model = hold;
        removeParked(id);
        model->takeMediaBack();
        model->window()->bringForward();
        active_ = model;
        noteActivated(*model);
        advance();
        return true;
    }
    removeParked(id);
    advance();
    return false;
}

bool Bench::revealMostRecent() {
    if (parked_.isEmpty())
        return false;
    return reveal(parked_.last().id);
}

void Bench::revealIfNoneVisible() {
    if (active_ && active_->window() && active_->window()->isShown())
        return;
    revealMostRecent();
}

QString Bench::parkedLabel(const ParkedWindow& entry) const {
    int count = 0;
    int position = 0;
    // Counts equal titles in list order. With Clip, Intro, Clip parked, the third entry gets count
    // 2 and position 2, so "Clip 2", the first becomes "Clip 1", and Intro stays without a number.
    for (const auto& other : parked_) {
        if (other.title != entry.title)
            continue;
        ++count;
        if (other.id == entry.id && position == 0)
            position = count;
    }
    if (count >= 2 && position > 0)
        return entry.title + QLatin1Char(' ') + QString::number(position);
    return entry.title;
}

void Bench::addPending(const QStringList& paths) {
    pending_ += paths;
    emit pendingAdded();
}

std::optional<QString> Bench::takePending() {
    if (pending_.isEmpty())
        return std::nullopt;
    return pending_.takeFirst();
}

} // namespace vantrel
