// The application's one registry of player documents: the active one, the parked windows, the clipboard
// every window shares and the files handed over that wait for a window.
#pragma once

#include <VantrelKit/Reel.h>
#include <VantrelKit/Uuid.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vantrel {

class PlayerModel;

// A window closed with nothing to lose: hidden, waiting in the Window menu.
struct ParkedWindow {
    VantrelKit::Uuid id; // the document's
    QString title;
    friend bool operator==(const ParkedWindow&, const ParkedWindow&) = default;
};

class Bench : public QObject {
    Q_OBJECT

public:
    // The application's bench, made on first use, kept for the life of the process.
    static Bench& shared();
    explicit Bench(QObject* parent = nullptr);

    // The document the menus act on; null when none.
    PlayerModel* active() const { return active_; }

    const std::optional<VantrelKit::Scrap>& scrap() const { return scrap_; }
    void setScrap(std::optional<VantrelKit::Scrap> scrap);

    int tick() const { return tick_; }
    const QList<ParkedWindow>& parked() const { return parked_; }

    // The document becomes active unless its window is parked; tick advances either way.
    void note(PlayerModel& model);
    // Parks the document's window at the end of the list; a new active document is chosen if it was active.
    // The document lets its media go until its window comes back.
    void shelve(PlayerModel& model);
    // Forgets a document whose window really closes.
    void drop(PlayerModel& model);
    // Brings a parked window back, with its media, and makes its document active; false (and the entry gone)
    // when its document or window has gone.
    bool reveal(const VantrelKit::Uuid& id);
    bool revealMostRecent();
    void revealIfNoneVisible();
    // The Window menu's title of a parked entry: "Clip", or "Clip 2" among several titled Clip.
    QString parkedLabel(const ParkedWindow& entry) const;

    // Window activation history, most recent first: each player window calls this when it is activated.
    // It decides which document becomes active when the active one leaves.
    void noteActivated(PlayerModel& model);

    // Files handed over by the file manager or a second launch that no window has claimed yet.
    const QStringList& pending() const { return pending_; }
    // Appends in the given order, then announces pendingAdded.
    void addPending(const QStringList& paths);
    // The oldest waiting path, removed; nothing when none waits.
    std::optional<QString> takePending();

signals:
    void scrapChanged();
    void tickChanged(int tick);
    void parkedChanged();
    // Paths were added to pending.
    void pendingAdded();

private:
    void removeParked(const VantrelKit::Uuid& id);
    void chooseNextActive(const VantrelKit::Uuid& leaving);
    void advance();

    QPointer<PlayerModel> active_;
    std::optional<VantrelKit::Scrap> scrap_;
    int tick_ = 0;
    QList<ParkedWindow> parked_;
    QStringList pending_;
    QHash<QString, QPointer<PlayerModel>> holds_; // by the document's id text
    QList<QPointer<PlayerModel>> activations_;    // most recent first
};

// Process-wide values the shell sets and the close guard reads.
namespace PlayerReopen {
// Opens a new player window; set by the menus when they are built.
inline std::function<void()> open;
// Set by the quit procedure just before the application ends: closed windows close for good.
inline bool terminating = false;
} // namespace PlayerReopen

} // namespace vantrel
