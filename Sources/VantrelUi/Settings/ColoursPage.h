// How buttons, playhead, selection and markers are coloured: one colour, a rainbow, or a colour per part.
#pragma once

#include <VantrelUi/Settings/SettingsPageView.h>

#include <Vantrel/Look/WenloColorStyle.h>

#include <array>

class QLabel;
class QPushButton;

namespace vantrel {

class RainbowGrid;
class SegmentedControl;
class SwatchRow;

// A part's colour: a rounded square painted in the look's colour for that part.
class ColorWell : public QWidget {
    Q_OBJECT
public:
    explicit ColorWell(QWidget* parent = nullptr);
    void setHex(const QString& hex);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString hex_;
};

class ColoursPage : public SettingsPageView {
    Q_OBJECT
public:
    ColoursPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent = nullptr);
    void refresh() override;

    SegmentedControl* mode() const { return mode_; }
    RainbowGrid* grid() const { return grid_; }
    QWidget* parts() const { return parts_; }
    ColorWell* well(WenloPart part) const { return wells_[std::size_t(part)]; }
    SwatchRow* sectionRow(WenloPart part) const { return sectionRows_[std::size_t(part)]; }
    SwatchRow* singleRow() const { return singleRow_; }
    QLabel* rainbowNote() const { return rainbowNote_; }
    QPushButton* matchedSet() const { return matchedSet_; }
    QPushButton* houseReset() const { return houseReset_; }

private:
    SegmentedControl* mode_;
    RainbowGrid* grid_;
    QWidget* parts_;
    std::array<ColorWell*, 4> wells_{};
    std::array<QWidget*, 4> sectionBoxes_{};
    std::array<SwatchRow*, 4> sectionRows_{};
    SwatchRow* singleRow_;
    QLabel* rainbowNote_;
    QPushButton* matchedSet_;
    QPushButton* houseReset_;
};

} // namespace vantrel
