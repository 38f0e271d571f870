/*
 * Stacks a symbol over a caption on a control face and feeds one name to the caption, tooltip and
 * accessible name. The caption exists even while hidden, so a rename reaches it before it is shown
 * again.
 */
#include <VantrelUi/Window/IconControl.h>

namespace vantrel {

IconControl::IconControl(const QString& symbol, const QString& name, const QString& ink, bool labeled,
                         bool fills, QWidget* parent, WenloLook* look)
    : ControlFace(Qt::Vertical, parent, look), name_(name), symbol_(new FaceSymbol(symbol, 14)),
      caption_(new FaceCaption(name, 10)) {
    setObjectName(ink);
    setInk(ink);
    setFills(fills);
    addContent(symbol_, 0, Qt::AlignHCenter);
    addContent(caption_);
    setToolTip(name);
    setAccessibleName(name);
    setLabeled(labeled);
}

QString IconControl::symbol() const {
    return symbol_->symbol();
}

void IconControl::setSymbol(const QString& symbol) {
    symbol_->setSymbol(symbol);
}

void IconControl::setName(const QString& name) {
    name_ = name;
    caption_->setText(name);
    setToolTip(name);
    setAccessibleName(name);
}

void IconControl::setLabeled(bool labeled) {
    // labeled() reads back tall(), so the caption's visibility and the face's height must change
    // together.
    caption_->setVisible(labeled);
    setTall(labeled);
}

} // namespace vantrel
