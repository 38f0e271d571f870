/*
 * Builds the settings window: a sidebar beside a scrolling column that holds a heading and seven
 * pages, one of them visible at a time. Sidebar clicks and outside callers both go through
 * showPage, which keeps the row, the heading and the visible page in step. A change in the
 * settings store refreshes the pages, and a change of style runs followLook, which recolours the
 * window and then refreshes them too. A page's enum value serves as both its sidebar row and its
 * index in pages_, so these orders must agree.
 */
#include <VantrelUi/Settings/VantrelSettings.h>

#include <VantrelUi/Settings/AppsPage.h>
#include <VantrelUi/Settings/ButtonsPage.h>
#include <VantrelUi/Settings/ColoursPage.h>
#include <VantrelUi/Settings/ExportPage.h>
#include <VantrelUi/Settings/PlaybackPage.h>
#include <VantrelUi/Settings/SocialsPage.h>
#include <VantrelUi/Window/KeyFilter.h>

#include <Vantrel/Document/Prompter.h>
#include <Vantrel/Feedback/FeedbackSender.h>
#include <Vantrel/Look/Icons.h>
#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace vantrel {

VantrelSettings::VantrelSettings(WenloSettings& wenlo, WenloLook& look, SocialCatalog::ServiceProbe probe,
                                 QWidget* parent)
    : QWidget(parent, Qt::Window), wenlo_(wenlo), look_(look) {
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumSize(760, 480);
    closeOnEscape(*this);
    // The dark floor as any dressed window has it; the palette is set here, with the tint, on every change.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(split);

    sidebar_ = new QListWidget(split);
    sidebar_->setMinimumWidth(180);
    sidebar_->setIconSize(QSize(18, 18));
    // Rows are added in the order of allSettingsPages, while showPage and followLook find them by
    // int(page); the two must give the same number.
    for (SettingsPage page : allSettingsPages) {
        auto* item = new QListWidgetItem(title(page), sidebar_);
        item->setData(Qt::UserRole, rawValue(page));
    }

    detail_ = new QScrollArea(split);
    detail_->setWidgetResizable(true);
    detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the column's width steady between short and long pages.
    detail_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    detail_->setFrameShape(QFrame::NoFrame);
    auto* canvas = new QWidget;
    auto* canvasRow = new QHBoxLayout(canvas);
    canvasRow->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget(canvas);
    // The padding lies inside the column, so its limit is 560 + 2 * 24 = 608, which leaves 560 for
    // the controls.
    column_->setMaximumWidth(columnWidth + 2 * padding);
    // At most the column's width, at the left; the rest of the detail stays empty.
    canvasRow->addWidget(column_, 1, Qt::AlignTop);
    canvasRow->addStretch(0);
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(16);
    stack->setAlignment(Qt::AlignTop);
    heading_ = new QLabel(column_);
    heading_->setTextFormat(Qt::PlainText);
    QFont headingFont = heading_->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    heading_->setFont(headingFont);
    stack->addWidget(heading_);

    auto* apps = new AppsPage(wenlo, look, column_);
    // The probe is moved away here, so nothing below may use it.
    auto* socials = new SocialsPage(wenlo, look, std::move(probe), column_);
    auto* notes = new NotesPage(wenlo, look, column_);
    // The order is that of the SettingsPage values, because pages_ is indexed by them. A new page
    // needs its place here, in the enum and in the array's size.
    pages_ = {new PlaybackPage(wenlo, look, column_),
              new ButtonsPage(wenlo, look, column_),
              new ColoursPage(wenlo, look, column_),
              new ExportPage(wenlo, look, column_),
              apps,
              socials,
              notes};
    for (SettingsPageView* view : pages_) {
        // All start hidden; the showPage call at the end of the constructor reveals the first.
        view->hide();
        stack->addWidget(view);
    }
    stack->addStretch(1);
    detail_->setWidget(canvas);

    split->addWidget(sidebar_);
    split->addWidget(detail_);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 560});

    connect(apps, &SettingsPageView::addAppRequested, this, &VantrelSettings::addApp);
    connect(socials, &SettingsPageView::addAppRequested, this, &VantrelSettings::addApp);
    connect(notes, &NotesPage::reportBugRequested, this, &VantrelSettings::reportBugRequested);
    connect(notes, &NotesPage::requestFeatureRequested, this, &VantrelSettings::requestFeatureRequested);
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        // The list reports row -1 when it has no current row, which must not become an index.
        if (row >= 0 && row < int(allSettingsPages.size()))
            showPage(allSettingsPages[std::size_t(row)]);
    });
    // Changes from anywhere show here at once.
    connect(&wenlo_, &WenloSettings::changed, this, &VantrelSettings::refreshPages);
    connect(&look_, &WenloLook::styleChanged, this, &VantrelSettings::followLook);

    // Hands over a function rather than a number, so the count can be asked for again later.
    setQueuedCount([] { return qint64(FeedbackSender::queuedCount()); });
    // Needs the heading, the sidebar rows and the filled pages_, as it touches all three.
    followLook();
    resize(820, 560);
    showPage(SettingsPage::playback);
}

void VantrelSettings::showPage(SettingsPage page) {
    page_ = page;
    for (SettingsPage p : allSettingsPages)
        pages_[std::size_t(p)]->setVisible(p == page);
    heading_->setText(title(page));
    const int row = int(page);
    // Setting the row emits currentRowChanged, which calls showPage again for the same page. That
    // inner call finds the row already right and goes no further, so the two cannot loop.
    if (sidebar_->currentRow() != row)
        sidebar_->setCurrentRow(row);
    pages_[std::size_t(page)]->refresh();
}

void VantrelSettings::setQueuedCount(NotesPage::QueuedCount count) {
    // The cast holds only because the constructor puts the NotesPage at this index.
    static_cast<NotesPage*>(pageView(SettingsPage::notes))->setQueuedCount(std::move(count));
}

void VantrelSettings::addApp(WenloSettings::AppList list) {
    Prompter* prompter = Prompter::installed();
    if (!prompter)
        return;
    const auto path = prompter->chooseOpen(Panels::chooseApplication(
        QStringLiteral("Add"),
        QStringLiteral("Halvorin writes a movie, then opens it in this app. It does not sign in.")));
    // No path or an empty one leaves the list untouched. Nothing is redrawn here; the pages follow
    // the store's changed signal.
    if (path && !path->isEmpty())
        wenlo_.addApp(list, *path);
}

void VantrelSettings::refreshPages() {
    for (SettingsPageView* view : pages_)
        view->refresh();
}

// Starts from a fresh dark palette each time, so no tint of an earlier style lingers. The selected
// text is black or white by the tint's lightness: #E0B15A has (224 + 90) / 510, about 0.62, which
// is over 0.6 and gives black.
void VantrelSettings::followLook() {
    const QColor tint = headingColor(look_);
    QPalette palette = Theme::darkPalette();
    palette.setColor(QPalette::Highlight, tint);
    palette.setColor(QPalette::Link, tint);
    // Dark text on a light tint, light text on a dark one.
    palette.setColor(QPalette::HighlightedText, tint.lightnessF() > 0.6 ? Qt::black : Qt::white);
    setPalette(palette);

    // Read after setPalette, so the heading builds on the window's new colours and replaces only
    // its text colour.
    QPalette headingPalette = heading_->palette();
    headingPalette.setColor(QPalette::WindowText, tint);
    heading_->setPalette(headingPalette);

    // The selected row's symbol is drawn in the highlighted text's colour, as its title is, rather than
    // blended into the highlight.
    const QColor ink = palette.color(QPalette::WindowText);
    const QColor selected = palette.color(QPalette::HighlightedText);
    for (SettingsPage page : allSettingsPages) {
        QListWidgetItem* item = sidebar_->item(int(page));
        if (!item)
            continue;
        QIcon icon = Icons::icon(symbol(page), ink, 18);
        // Adds the selected look at single and double pixel density, so it stays sharp on both
        // kinds of screen.
        for (qreal ratio : {1.0, 2.0})
            icon.addPixmap(Icons::pixmap(symbol(page), selected, 18, ratio), QIcon::Selected);
        item->setIcon(icon);
    }
    // Runs last, when the new palette is already in place, and reaches hidden pages as well as the
    // visible one.
    refreshPages();
}

} // namespace vantrel
