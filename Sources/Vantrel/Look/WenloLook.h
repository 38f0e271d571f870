// The shared holder of the colour style: restored at start, saved on every change.
#pragma once

#include <Vantrel/Look/WenloColorStyle.h>

#include <QColor>
#include <QObject>

namespace desktop {
class UserDefaults;
}

namespace vantrel {

class WenloLook : public QObject {
    Q_OBJECT
public:
    static constexpr const char* colorsKey = "vantrel.colors";

    // The one look of the process, on the standard store; built on first use, never destroyed.
    static WenloLook& shared();
    explicit WenloLook(desktop::UserDefaults& defaults, QObject* parent = nullptr);

    const WenloColorStyle& style() const { return style_; }
    // Every assignment saves, also of an equal style.
    void setStyle(const WenloColorStyle& style);

    QColor play() const;
    QColor buttonInk(QStringView buttonId, bool hot) const;
    QString buttonInkText(QStringView buttonId, bool hot) const;

    void setSection(WenloPart part, QStringView hex);
    void setSingle(QStringView hex);
    void clearSections();

signals:
    void styleChanged();

private:
    void save();

    desktop::UserDefaults& defaults_;
    WenloColorStyle style_;
};

} // namespace vantrel
