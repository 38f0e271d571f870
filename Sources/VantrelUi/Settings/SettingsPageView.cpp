/*
 * Provides the building blocks from which settings pages are assembled. Each add function creates
 * a control, places it in the column and, where it shows stored state, registers a reader;
 * refresh() then runs those readers. Writes go the other way, directly from the control's signal
 * to the store. Pages call refresh() once their controls exist, since adding a control does not
 * load its value.
 */
#include <VantrelUi/Settings/SettingsPageView.h>

#include <VantrelUi/Settings/AppListView.h>

#include <Vantrel/Look/Icons.h>
#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vantrel {

QColor headingColor(const WenloLook& look) {
    return wenloColor(look.style().color(WenloPart::buttons));
}

namespace {

// Plain text format shows any markup in the text literally. The dim colour goes into the label's
// own palette, leaving the parent's untouched, and a scale of 1.0 keeps the inherited font.
QLabel* dimLabel(const QString& text, QWidget* parent, qreal scale) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::dim());
    label->setPalette(palette);
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    return label;
}

} // namespace

QLabel* introLabel(const QString& text, QWidget* parent) {
    return dimLabel(text, parent, 1.0);
}

QLabel* footnoteLabel(const QString& text, QWidget* parent) {
    return dimLabel(text, parent, 0.85);
}

SettingsPageView::SettingsPageView(WenloSettings& wenlo, WenloLook& look, int spacing, QWidget* parent)
    : QWidget(parent), wenlo_(wenlo), look_(look), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(spacing);
    column_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

// Readers run in the order in which they were added. An override should call this first, as
// controls made by the add functions are updated nowhere else.
void SettingsPageView::refresh() {
    for (const auto& read : readers_)
        read();
}

QLabel* SettingsPageView::addIntro(const QString& text) {
    QLabel* label = introLabel(text, this);
    column_->addWidget(label);
    return label;
}

QLabel* SettingsPageView::addFootnote(const QString& text) {
    QLabel* label = footnoteLabel(text, this);
    column_->addWidget(label);
    return label;
}

QLabel* SettingsPageView::addHeading(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    column_->addWidget(label);
    // The colour is set in a reader and not once at creation, so the heading follows a later
    // change of style. Until the first refresh it has the default text colour.
    onRefresh([this, label] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, headingColor(look_));
        label->setPalette(palette);
    });
    return label;
}

// The box goes into the given layout, or into the page's column when none is passed. It is a child
// of the page in both cases, so the pointer held by the reader stays good as long as the page
// keeps the box.
QCheckBox* SettingsPageView::addToggle(const QString& id, const QString& text, const QString& symbol,
                                       std::function<bool()> read, std::function<void(bool)> write,
                                       QBoxLayout* into) {
    auto* box = new QCheckBox(text, this);
    box->setObjectName(id);
    if (!symbol.isEmpty())
        box->setIcon(Icons::icon(symbol, palette().color(QPalette::WindowText), 16));
    (into ? into : column_)->addWidget(box);
    connect(box, &QCheckBox::toggled, this, [write = std::move(write)](bool on) { write(on); });
    onRefresh([box, read = std::move(read)] {
        // setChecked() emits toggled when the state changes. Without the blocker, reading a value
        // from the store would write it straight back.
        const QSignalBlocker blocker(box);
        box->setChecked(read());
    });
    return box;
}

// The numbers are stored as item data, and reading and writing both use them instead of the row
// position. With the choices 15, 30 and 60, a stored 30 selects row 1, and picking row 2 writes
// 60.
QComboBox* SettingsPageView::addPicker(const QString& id, const QString& title,
                                       const QList<std::pair<QString, int>>& choices,
                                       std::function<int()> read, std::function<void(int)> write) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* label = new QLabel(title, this);
    label->setTextFormat(Qt::PlainText);
    auto* picker = new QComboBox(this);
    picker->setObjectName(id);
    label->setBuddy(picker);
    for (const auto& [text, value] : choices)
        picker->addItem(text, value);
    row->addWidget(label);
    row->addWidget(picker);
    row->addStretch(1);
    column_->addLayout(row);
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so a refresh does
    // not reach the write function.
    connect(picker, &QComboBox::activated, this,
            [picker, write = std::move(write)](int index) { write(picker->itemData(index).toInt()); });
    onRefresh([picker, read = std::move(read)] {
        const QSignalBlocker blocker(picker);
        // A value outside the choices shows no choice rather than a wrong one.
        picker->setCurrentIndex(picker->findData(read()));
    });
    return picker;
}

// The list is fixed when the view is built: push selects the push functions of the store, and any
// other value the post functions.
AppListView* SettingsPageView::addAppList(WenloSettings::AppList list, const QString& intro) {
    const bool push = list == WenloSettings::AppList::push;
    auto* view = new AppListView(intro, this);
    view->setObjectName(push ? QStringLiteral("pushApps") : QStringLiteral("postApps"));
    column_->addWidget(view);
    // The page does not pick an application itself; it passes the request on together with the
    // list it concerns.
    connect(view, &AppListView::addClicked, this, [this, list] { emit addAppRequested(list); });
    // Removal changes the store by id. The view receives the new list when the reader below runs
    // again.
    connect(view, &AppListView::removeClicked, this, [this, push](const QUuid& id) {
        if (push)
            wenlo_.removePush(id);
        else
            wenlo_.removePost(id);
    });
    onRefresh([this, view, push] { view->setApps(push ? wenlo_.pushApps() : wenlo_.postApps()); });
    return view;
}

} // namespace vantrel
