/*
 * Shows one document's facts as a scrolling column of labelled values, two check boxes, a turn
 * line and a row for each marker. setFacts brings new data in: it keeps a copy in facts_, rewrites
 * the texts, then updates the marker rows in place or hands over to rebuildMarks. User input
 * leaves as signals and does not change facts_; a change becomes visible when the owner calls
 * setFacts again. The click handlers and rebuildMarks read facts_, so it has to be replaced before
 * either of them runs.
 */
#include <VantrelUi/Window/PropertiesBody.h>

#include <Vantrel/Look/Icons.h>
#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {

namespace Properties {

// Rounds both sides to whole pixels but tests the width alone: 1279.6 by 720 reads as "1280 ×
// 720", while a width of 1.4 rounds to 1 and gives the dash whatever the height is.
QString pictureText(QSizeF size) {
    const auto width = std::lround(size.width());
    const auto height = std::lround(size.height());
    if (width < 2)
        return QStringLiteral("—");
    return QStringLiteral("%1 × %2").arg(width).arg(height);
}

QString fileLine(const VantrelKit::Reel& reel) {
    if (reel.media.empty())
        return QStringLiteral("—");
    QStringList names;
    for (const auto& media : reel.media)
        names << QFileInfo(QString::fromStdString(media.path)).fileName();
    return names.join(QStringLiteral(", "));
}

QString turnLine(const VantrelKit::Reel& reel) {
    QStringList parts;
    // Keeps the low two bits, so full circles drop out and the result lies in 0 to 3: 5 turns read
    // as 1, and -1 reads as 3.
    const auto q = reel.quarterTurns & 3;
    if (q != 0)
        parts << QStringLiteral("%1 quarter turn%2 clockwise").arg(q).arg(q == 1 ? "" : "s");
    if (reel.flipHorizontal)
        parts << QStringLiteral("flipped horizontally");
    if (reel.flipVertical)
        parts << QStringLiteral("flipped vertically");
    return parts.isEmpty() ? QStringLiteral("No turn or flip.") : parts.join(QStringLiteral(", ")) + u'.';
}

QString codecText(const QString& codec) {
    return codec.isEmpty() ? QStringLiteral("—") : codec;
}

} // namespace Properties

namespace {

// Changes one role on a copy of the widget's own palette, so roles set by earlier calls stay as
// they were.
void ink(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(role, color);
    widget->setPalette(p);
}

QString clockText(VantrelKit::Micros at, double rate) {
    return QString::fromStdString(VantrelKit::Clock::text(at, rate, VantrelKit::Readout::clock));
}

} // namespace

PropertiesBody::PropertiesBody(WenloLook& look, QWidget* parent) : QScrollArea(parent), look_(look) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    ink(content, QPalette::Window, Theme::floor());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The order here is the order of the values array in setFacts, which pairs the two by index. A
    // label added here needs its value at the same place there, or the loop over rows_ would read
    // past the array's end.
    for (const QString& label : {tr("Movie"), tr("Duration"), tr("Picture"), tr("Frame rate"), tr("Video"),
                                 tr("Audio"), tr("Files")}) {
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(label, content);
        name->setFixedWidth(88);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        ink(name, QPalette::WindowText, Theme::dim());
        auto* value = new QLabel(content);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setWordWrap(true);
        ink(value, QPalette::WindowText, Qt::white);
        row->addWidget(name, 0, Qt::AlignTop);
        row->addWidget(value, 1, Qt::AlignTop);
        column->addLayout(row);
        rows_.append({label, value});
    }
    video_ = new QCheckBox(tr("Video"), content);
    audio_ = new QCheckBox(tr("Audio"), content);
    column->addWidget(video_);
    column->addWidget(audio_);
    // A switch shows the document's state only: a refused change leaves it as it was.
    connect(video_, &QCheckBox::clicked, this, [this](bool on) {
        // The click has already flipped the box, so it is put back to the stored state and the
        // wish goes out as a signal. With the video on, a click gives on = false, the box returns
        // to checked, and videoToggled(false, "Hide Video") is sent; the tick disappears once
        // setFacts brings a reel with the video off. The blocker keeps the box from announcing the
        // reset as a toggle of its own.
        QSignalBlocker hold(video_);
        video_->setChecked(facts_.reel.videoEnabled);
        emit videoToggled(on, on ? QStringLiteral("Show Video") : QStringLiteral("Hide Video"));
    });
    connect(audio_, &QCheckBox::clicked, this, [this](bool on) {
        QSignalBlocker hold(audio_);
        audio_->setChecked(facts_.reel.audioEnabled);
        emit audioToggled(on, on ? QStringLiteral("Play Audio") : QStringLiteral("Mute Audio"));
    });
    turn_ = new QLabel(content);
    ink(turn_, QPalette::WindowText, Theme::dim());
    column->addWidget(turn_);
    heading_ = new QLabel(tr("Markers"), content);
    column->addWidget(heading_);
    hint_ = new QLabel(tr("None yet. Press M, or choose Movie › Add Marker."), content);
    hint_->setWordWrap(true);
    ink(hint_, QPalette::WindowText, Theme::dim());
    column->addWidget(hint_);
    // A layout of its own, placed before the stretch, so that marker rows added later stay
    // directly under the heading and hint.
    markColumn_ = new QVBoxLayout;
    markColumn_->setSpacing(6);
    column->addLayout(markColumn_);
    column->addStretch(1);
    setWidget(content);
    // Connected and painted once the heading exists, since paintColours inks it. setFacts comes
    // after setWidget because it can reach rebuildMarks, which parents new rows to widget().
    connect(&look_, &WenloLook::styleChanged, this, &PropertiesBody::paintColours);
    paintColours();
    setFacts(facts_);
}

// Compares with the translated label, as rows_ stores the result of tr(). An unknown label gives
// an empty string.
QString PropertiesBody::rowValue(const QString& label) const {
    for (const auto& [name, value] : rows_)
        if (name == label)
            return value->text();
    return {};
}

void PropertiesBody::setFacts(const PropertiesFacts& facts) {
    // Compares identifiers and their order, not times or names. Renaming a mark therefore keeps
    // its row, and with it the focus and cursor of a field being typed in, whose every keystroke
    // may come back here as new facts. Going from marks A, B to B, A, or adding one, counts as
    // different.
    const bool sameMarks = [&] {
        if (facts.reel.marks.size() != std::size_t(marks_.size()))
            return false;
        for (std::size_t i = 0; i < facts.reel.marks.size(); ++i)
            if (facts.reel.marks[i].id != marks_[qsizetype(i)].id)
                return false;
        return true;
    }();
    // Stored before the rows are touched: rebuildMarks takes its marks and frame rate from facts_,
    // not from the argument.
    facts_ = facts;
    const QString values[] = {facts.title,
                              clockText(facts.reel.duration(), facts.frameRate),
                              Properties::pictureText(facts.pictureSize),
                              QString::asprintf("%.3f", facts.frameRate),
                              Properties::codecText(facts.videoCodec),
                              Properties::codecText(facts.audioCodec),
                              Properties::fileLine(facts.reel)};
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_[i].second->text() != values[i])
            rows_[i].second->setText(values[i]);
    {
        // setChecked emits toggled when the state changes; the blockers keep an update from the
        // document from looking like a user's change.
        QSignalBlocker a(video_), b(audio_);
        video_->setChecked(facts.reel.videoEnabled);
        audio_->setChecked(facts.reel.audioEnabled);
    }
    turn_->setText(Properties::turnLine(facts.reel));
    hint_->setVisible(facts.reel.marks.empty());
    // The rebuilt rows are made from the new facts already, so the update in place below is
    // skipped.
    if (!sameMarks) {
        rebuildMarks();
        return;
    }
    // Here both lists have the same length and the same order, so an index pairs a row with its
    // mark. The time is written again even for an unmoved mark, because its text also depends on
    // the frame rate.
    for (qsizetype i = 0; i < marks_.size(); ++i) {
        const auto& mark = facts.reel.marks[std::size_t(i)];
        marks_[i].time->setText(clockText(mark.at, facts.frameRate));
        const QString name = QString::fromStdString(mark.name);
        // The field being typed in keeps its text and cursor; the document already has what it shows.
        if (!marks_[i].name->hasFocus() && marks_[i].name->text() != name)
            marks_[i].name->setText(name);
    }
}

// Throws away every marker row and makes new ones from facts_. This loses focus and cursor in the
// name fields, which is why setFacts calls it just when the marks' identifiers or order differ.
void PropertiesBody::rebuildMarks() {
    for (auto& row : marks_) {
        // Deleting the line widget takes its buttons and field with it. It is deferred because the
        // rebuild may be running inside a click on one of those very buttons: Remove can lead
        // through the document back to setFacts.
        row.time->parentWidget()->deleteLater();
    }
    marks_.clear();
    for (const auto& mark : facts_.reel.marks) {
        auto* line = new QWidget(widget());
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        MarkRow entry{mark.id, new QPushButton(clockText(mark.at, facts_.frameRate), line),
                      new QLineEdit(QString::fromStdString(mark.name), line),
                      new QPushButton(tr("Remove"), line)};
        entry.time->setFlat(true);
        entry.name->setPlaceholderText(tr("Name"));
        entry.remove->setFlat(true);
        row->addWidget(entry.time);
        row->addWidget(entry.name, 1);
        row->addWidget(entry.remove);
        // Copied for the handlers below: they outlive this loop, and the mark it refers to goes
        // away when facts_ is replaced.
        const auto id = mark.id;
        // The mark's time when pressed: an edit may have moved it since the row was made.
        connect(entry.time, &QPushButton::clicked, this, [this, id] {
            for (const auto& m : facts_.reel.marks)
                if (m.id == id)
                    emit jumpRequested(m.at);
        });
        // textEdited comes from the user's editing and not from setText, so a name written by
        // setFacts is not sent back as a rename.
        connect(entry.name, &QLineEdit::textEdited, this,
                [this, id](const QString& text) { emit renameRequested(id, text); });
        connect(entry.remove, &QPushButton::clicked, this, [this, id] { emit removeRequested(id); });
        markColumn_->addWidget(line);
        marks_.append(entry);
    }
    // New rows have neither their colours nor their icons until this runs.
    paintColours();
}

// Runs at construction, after each rebuild and when the style changes. The icons are requested
// again each time because their colour is passed in when they are made.
void PropertiesBody::paintColours() {
    ink(heading_, QPalette::WindowText, wenloColor(look_.style().color(WenloPart::markers)));
    const QColor play = look_.play();
    for (auto& row : marks_) {
        ink(row.time, QPalette::ButtonText, play);
        row.time->setIcon(Icons::icon(u"bookmark", play));
        ink(row.remove, QPalette::ButtonText, Theme::dim());
        row.remove->setIcon(Icons::icon(u"trash", Theme::dim()));
    }
}

} // namespace vantrel
