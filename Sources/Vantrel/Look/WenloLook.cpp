/*
 * Holds the current colour style, answers which ink a button gets, and passes each edit through
 * setStyle(), which stores the style before it emits styleChanged(). The editing methods change a
 * copy, so listeners see one finished style per call. None of them touches the mode: a section
 * colour set in single mode is kept but not shown until the mode is sections.
 */
#include <Vantrel/Look/WenloLook.h>

#include <Desktop/UserDefaults.h>

namespace vantrel {

WenloLook& WenloLook::shared() {
    static WenloLook* look = new WenloLook(desktop::UserDefaults::standard());
    return *look;
}

WenloLook::WenloLook(desktop::UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    // A stored style is cleaned but not written back; an unreadable one gives the default style.
    if (auto stored = defaults_.value(QString::fromLatin1(colorsKey)))
        if (auto style = WenloColorStyle::fromStored(*stored)) {
            style->normalize();
            style_ = *style;
        }
}

void WenloLook::setStyle(const WenloColorStyle& style) {
    style_ = style;
    save();
    emit styleChanged();
}

void WenloLook::save() {
    // Encoding a style of strings cannot fail, so the stored value is never dropped.
    defaults_.set(QString::fromLatin1(colorsKey), style_.toStored());
}

QString WenloLook::buttonInkText(QStringView buttonId, bool hot) const {
    if (style_.mode == WenloColorStyle::Mode::rainbow)
        return WenloColorStyle::hsb(WenloColorStyle::hue(buttonId), hot ? 0.70 : 0.62, hot ? 0.96 : 0.80);
    return style_.color(hot ? WenloPart::play : WenloPart::buttons);
}

QColor WenloLook::buttonInk(QStringView buttonId, bool hot) const {
    return wenloColor(buttonInkText(buttonId, hot));
}

// In rainbow mode play follows the hot play button, hue 0 and "#F54949", rather than the part's
// own rainbow colour "#97DB53".
QColor WenloLook::play() const {
    if (style_.mode == WenloColorStyle::Mode::rainbow)
        return buttonInk(u"play", true);
    return wenloColor(style_.color(WenloPart::play));
}

void WenloLook::setSection(WenloPart part, QStringView hex) {
    WenloColorStyle copy = style_;
    // Unreadable text leaves the entry as it was, yet the style is still normalised, saved and
    // announced.
    if (auto parsed = WenloColorStyle::parse(hex))
        copy.sections.insert(rawValue(part), *parsed);
    copy.normalize();
    setStyle(copy);
}

void WenloLook::setSingle(QStringView hex) {
    WenloColorStyle copy = style_;
    if (auto parsed = WenloColorStyle::parse(hex))
        copy.single = *parsed;
    copy.normalize();
    setStyle(copy);
}

void WenloLook::clearSections() {
    WenloColorStyle copy = style_;
    copy.sections.clear();
    setStyle(copy);
}

} // namespace vantrel
