/*
 * Offers two feedback buttons and a line about waiting notes. The page opens nothing itself:
 * clicks are passed on as signals, and the number of notes comes from a callback given through
 * setQueuedCount().
 */
#include <VantrelUi/Settings/NotesPage.h>

#include <Vantrel/Look/Icons.h>
#include <Vantrel/Look/Theme.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

NotesPage::NotesPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent)
    : SettingsPageView(wenlo, look, 12, parent) {
    addIntro(QStringLiteral(
        "A note can include the version, this computer, the settings, and a crash. It does not "
        "include your movies."));
    auto* row = new QHBoxLayout;
    const QColor ink = palette().color(QPalette::ButtonText);
    auto* bug = new QPushButton(Icons::icon(u"ladybug", ink, 16), QStringLiteral("Report a Bug"), this);
    bug->setObjectName(QStringLiteral("bug"));
    auto* feature =
        new QPushButton(Icons::icon(u"lightbulb", ink, 16), QStringLiteral("Request a Feature"), this);
    feature->setObjectName(QStringLiteral("feature"));
    connect(bug, &QPushButton::clicked, this, &NotesPage::reportBugRequested);
    connect(feature, &QPushButton::clicked, this, &NotesPage::requestFeatureRequested);
    row->addWidget(bug);
    row->addWidget(feature);
    row->addStretch(1);
    column()->addLayout(row);
    // Starts empty; refresh() supplies the text and the visibility.
    waiting_ = addFootnote({});
    waiting_->setObjectName(QStringLiteral("waiting"));
    refresh();
}

// Refreshes at once, so a page already on screen picks up the new source without waiting to be
// shown again.
void NotesPage::setQueuedCount(QueuedCount count) {
    count_ = std::move(count);
    refresh();
}

// Without a callback the count is 0, as it is during construction. The line appears from 1
// upwards; at 0 it is both hidden and emptied.
void NotesPage::refresh() {
    SettingsPageView::refresh();
    const qint64 count = count_ ? count_() : 0;
    waiting_->setVisible(count >= 1);
    waiting_->setText(count >= 1 ? WenloWords::waitingNotes(count) : QString());
}

void NotesPage::showEvent(QShowEvent* event) {
    // Nothing announces the outbox, so the count is read whenever the page comes on screen.
    refresh();
    SettingsPageView::showEvent(event);
}

} // namespace vantrel
