/*
 * Puts a title, a text field and a Cancel and Open row into the shared sheet frame, and turns the
 * two clicks into signals. It neither checks the text nor closes itself; that is left to the
 * receiver of the signals.
 */
#include <VantrelUi/Window/LocationSheet.h>
#include <VantrelUi/Window/NewMovieSheet.h>

#include <Vantrel/Look/WenloLook.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

LocationSheet::LocationSheet(WenloLook& look, QWidget* parent) : SheetDialog(parent) {
    setWindowTitle(tr("Open a location"));
    auto* column = NewMovieSheet::frame(this, 20, 440);
    column->addWidget(NewMovieSheet::text(tr("Open a location"), look, NewMovieSheet::Ink::play, this));
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("https://"));
    field_->setClearButtonEnabled(false);
    column->addWidget(field_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_ = NewMovieSheet::button(tr("Cancel"), QStringLiteral("xmark"), {}, this);
    open_ = NewMovieSheet::button(tr("Open"), QStringLiteral("globe"), {}, this);
    // button() switches autoDefault off, so without this line no button would answer Return.
    open_->setDefault(true); // Return in the field opens
    row->addWidget(cancel_);
    row->addWidget(open_);
    column->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &LocationSheet::cancelRequested);
    // Reads the field at the click, so the signal carries the latest text.
    connect(open_, &QPushButton::clicked, this, [this] { emit openRequested(field_->text()); });
}

} // namespace vantrel
