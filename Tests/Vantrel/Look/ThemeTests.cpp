#include <GuiApplication.h>

#include <Vantrel/Look/Theme.h>

#include <TestSupport.h>

#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Widgets need an application; tests that use one make it once per process.

QImage chipImage(QSize size, QRect bright, QColor ground = Qt::transparent) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(ground);
    QPainter p(&image);
    p.fillRect(bright, QColor(240, 240, 240));
    return image;
}

} // namespace

TEST(Theme, FixedPalette) {
    struct Case {
        QColor color;
        QRgb rgb;
    } cases[] = {
        {Theme::floor(), 0x0C0C0C}, {Theme::dim(), 0x9A9A9A},     {Theme::well(), 0x161616},
        {Theme::fail(), 0xED4D38},  {Theme::nsFloor(), 0x0C0C0C},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.color.rgb() & 0xFFFFFF, c.rgb);
        EXPECT_EQ(c.color.alpha(), 255);
    }
    EXPECT_EQ(Theme::darkPalette().color(QPalette::Window), Theme::floor());
}

TEST(Theme, ChipCropRule) {
    struct Case {
        const char* what;
        QSize size;
        QRect bright; // columns and rows of the bright pixels
        QRect crop;   // expected, in pixels of the image
    } cases[] = {
        {"in the middle",
         {400, 80},
         QRect(QPoint(100, 10), QPoint(300, 60)),
         QRect(QPoint(92, 2), QPoint(308, 68))},
        {"touching the left and top",
         {400, 80},
         QRect(QPoint(0, 0), QPoint(50, 20)),
         QRect(QPoint(0, 0), QPoint(58, 28))},
        {"touching the right and bottom",
         {400, 80},
         QRect(QPoint(390, 75), QPoint(399, 79)),
         QRect(QPoint(382, 67), QPoint(399, 79))},
        {"near the bottom",
         {100, 100},
         QRect(QPoint(40, 80), QPoint(60, 85)),
         QRect(QPoint(32, 72), QPoint(68, 93))},
    };
    for (const auto& c : cases) {
        const QImage image = chipImage(c.size, c.bright);
        const QImage chip = WenloMark::croppedToChip(image);
        EXPECT_EQ(chip.size(), c.crop.size()) << c.what;
        // The crop is the bright band itself, not its mirror image.
        EXPECT_EQ(chip, image.copy(c.crop)) << c.what;
    }
    const QImage first = chipImage({400, 80}, QRect(QPoint(100, 10), QPoint(300, 60)));
    EXPECT_EQ(WenloMark::croppedToChip(first).width(), 217);
    EXPECT_EQ(WenloMark::croppedToChip(first).height(), 67);

    // Nothing bright, or only grey, keeps the image; so does an empty one.
    const QImage dark = chipImage({50, 20}, QRect(5, 5, 10, 10), QColor(20, 20, 20));
    QImage grey = dark;
    grey.fill(QColor(200, 200, 200));
    EXPECT_EQ(WenloMark::croppedToChip(grey), grey);
    EXPECT_TRUE(WenloMark::croppedToChip(QImage()).isNull());
    // A transparent ground is never bright, however white its colour channels were.
    QImage clear(40, 20, QImage::Format_ARGB32);
    clear.fill(QColor(255, 255, 255, 0));
    EXPECT_EQ(WenloMark::croppedToChip(clear), clear);
}

TEST(Theme, MarkSizeAndLoading) {
    EXPECT_EQ(WenloMark::shownSize({200, 40}), QSize(160, 32));
    EXPECT_EQ(WenloMark::shownSize({217, 67}), QSize(104, 32)); // 103.64 rounds up
    EXPECT_EQ(WenloMark::shownSize({3, 0}), QSize(96, 32));

    // A missing or unreadable file gives an empty mark.
    EXPECT_TRUE(WenloMark::load("/nonexistent/tolvane-horizontal.png").isNull());
    const auto junk = testsupport::scratchDir() / "junk.png";
    {
        QFile f(QString::fromStdString(junk.string()));
        f.open(QIODevice::WriteOnly);
        f.write("not a png");
    }
    EXPECT_TRUE(WenloMark::load(QString::fromStdString(junk.string())).isNull());

    // A file of our own: 200 x 40 of chip once cropped.
    const auto path = testsupport::scratchDir() / "brand.png";
    chipImage({400, 80}, QRect(QPoint(108, 18), QPoint(291, 41))).save(QString::fromStdString(path.string()));
    const QImage mark = WenloMark::load(QString::fromStdString(path.string()));
    EXPECT_EQ(mark.deviceIndependentSize().toSize(), QSize(160, 32));

    // The shipped brand image is found and gives a mark.
    const QImage shipped = WenloMark::image();
    ASSERT_FALSE(shipped.isNull());
    EXPECT_EQ(shipped.deviceIndependentSize().height(), 32);
    EXPECT_GT(shipped.deviceIndependentSize().width(), 32);
}

TEST(Theme, WaitingNotes) {
    struct Case {
        qint64 count;
        const char* words;
    } cases[] = {{1, "1 note waiting to send."},
                 {3, "3 notes waiting to send."},
                 {0, "0 notes waiting to send."},
                 {1000, "1000 notes waiting to send."}};
    for (const auto& c : cases)
        EXPECT_EQ(WenloWords::waitingNotes(c.count).toStdString(), c.words);
}
