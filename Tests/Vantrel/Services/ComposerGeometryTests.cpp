/*
 * Tests the composer's pure calculations, with no movie files: the transform and size of a picture
 * span, the choice of frame rate and timescale, and the text form of a codec code. The geometry
 * tests go through one function, which fits the span to the picture when no target is given and
 * fills the target when there is one. They check the matrix and also where the picture's rectangle
 * lands, since a right rotation with a wrong shift would put it out of view.
 */
#include <Vantrel/Services/Composer.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel;
using media::Affine;

namespace {

// The tolerance absorbs rounding in the products and sums. The element number in the message tells
// a wrong rotation, 0 to 3, from a wrong shift, 4 or 5.
void expectNear(const Affine& actual, const Affine& expected, const std::string& label) {
    const double got[] = {actual.a, actual.b, actual.c, actual.d, actual.tx, actual.ty};
    const double want[] = {expected.a, expected.b, expected.c, expected.d, expected.tx, expected.ty};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << label << " element " << i;
}

constexpr Affine identity{};
constexpr Affine portrait{0, 1, -1, 0, 1080, 0}; // a phone's quarter turn clockwise, already moved into place
// The same turn without the shift puts a 1920 × 1080 picture at x from -1080 to 0, so the geometry
// has to add the 1080 itself.
constexpr Affine portraitAtOrigin{0, 1, -1, 0, 0, 0};

} // namespace

// The expected matrices map x to a·x + c·y + tx and y to b·x + d·y + ty. Mirroring 640 × 480 and
// then turning it sends the corner (0, 0) to (640, 0) and on to (480, 640), the shift in that row.
// Turning first would give a different matrix, with no shift at all.
TEST(ComposerGeometry, OrientsMirrorsTurnsAndRoundsEachSpan) {
    struct Case {
        const char* label;
        // Size before any turning, and it may be fractional. The 640.5 wide case rounds to 641 and
        // then grows to the even 642; 480.4 rounds to 480.
        QSizeF natural;
        Affine preferred;
        // Counted modulo four with a result from 0 to 3, also for negative counts: -1 acts as 3
        // and -6 as 2.
        std::int64_t turns;
        bool flipH, flipV;
        Affine transform;
        // Size after turning, so an odd quarter count swaps the sides. Both sides are even and at
        // least 2, even for an empty picture.
        QSize size;
    } cases[] = {
        {"untouched", {1920, 1080}, identity, 0, false, false, identity, {1920, 1080}},
        {"quarter turn", {1920, 1080}, identity, 1, false, false, {0, 1, -1, 0, 1080, 0}, {1080, 1920}},
        {"half turn", {1920, 1080}, identity, 2, false, false, {-1, 0, 0, -1, 1920, 1080}, {1920, 1080}},
        {"three quarters", {1920, 1080}, identity, 3, false, false, {0, -1, 1, 0, 0, 1920}, {1080, 1920}},
        {"minus one is three",
         {1920, 1080},
         identity,
         -1,
         false,
         false,
         {0, -1, 1, 0, 0, 1920},
         {1080, 1920}},
        {"four turns are none", {1920, 1080}, identity, 4, false, false, identity, {1920, 1080}},
        {"minus six is two",
         {1920, 1080},
         identity,
         -6,
         false,
         false,
         {-1, 0, 0, -1, 1920, 1080},
         {1920, 1080}},
        {"mirror", {640, 480}, identity, 0, true, false, {-1, 0, 0, 1, 640, 0}, {640, 480}},
        {"upside down", {640, 480}, identity, 0, false, true, {1, 0, 0, -1, 0, 480}, {640, 480}},
        {"both flips", {640, 480}, identity, 0, true, true, {-1, 0, 0, -1, 640, 480}, {640, 480}},
        // The mirror comes first, then the turn: left and right swap before the quarter turn.
        {"mirror then turn", {640, 480}, identity, 1, true, false, {0, -1, -1, 0, 480, 640}, {480, 640}},
        {"portrait recording", {1920, 1080}, portrait, 0, false, false, portrait, {1080, 1920}},
        {"portrait moved into place",
         {1920, 1080},
         portraitAtOrigin,
         0,
         false,
         false,
         portrait,
         {1080, 1920}},
        {"portrait turned back", {1920, 1080}, portrait, 3, false, false, {1, 0, 0, 1, 0, 0}, {1920, 1080}},
        {"odd sides grow to even", {1919, 1079}, identity, 0, false, false, identity, {1920, 1080}},
        {"odd sides turned", {63, 47}, identity, 1, false, false, {0, 1, -1, 0, 47, 0}, {48, 64}},
        {"tiny picture", {1, 1}, identity, 0, false, false, identity, {2, 2}},
        {"halves round away from zero", {640.5, 480.4}, identity, 0, false, false, identity, {642, 480}},
        {"no picture size", {0, 0}, identity, 0, false, false, identity, {2, 2}},
    };
    for (const auto& c : cases) {
        auto g = Composer::spanGeometry(c.natural, c.preferred, c.turns, c.flipH, c.flipV, std::nullopt);
        expectNear(g.transform, c.transform, c.label);
        // Sizes are whole numbers and are compared exactly, unlike the matrix.
        EXPECT_EQ(g.size, c.size) << c.label;
        // The picture always starts at the top-left corner of its span.
        auto placed = g.transform.mapRect(QRectF(QPointF(0, 0), c.natural));
        EXPECT_NEAR(placed.x(), 0, 1e-9) << c.label;
        EXPECT_NEAR(placed.y(), 0, 1e-9) << c.label;
    }
}

// A short fills its whole target by taking the larger of the two side ratios and letting the other
// direction overflow. For 1920 × 1080 the ratios are 0.5625 and about 1.778, so the larger is used
// and the width is cropped.
TEST(ComposerGeometry, AShortCoversItsTargetAndIsCentred) {
    const QSize target(1080, 1920);
    struct Case {
        const char* label;
        QSizeF natural;
        Affine preferred;
        std::int64_t turns;
        // Taken from the turned and evened size: 63 × 47 counts as 64 × 48, where 1920 / 48 = 40
        // beats 1080 / 64.
        double scale;
    } cases[] = {
        {"landscape", {1920, 1080}, identity, 0, 1920.0 / 1080},
        {"portrait", {1920, 1080}, portrait, 0, 1.0},
        {"turned landscape", {1920, 1080}, identity, 1, 1.0},
        {"small square", {100, 100}, identity, 0, 19.2},
        {"odd sides", {63, 47}, identity, 0, 1920.0 / 48},
    };
    for (const auto& c : cases) {
        auto g = Composer::spanGeometry(c.natural, c.preferred, c.turns, false, false, target);
        EXPECT_EQ(g.size, target) << c.label;
        auto placed = g.transform.mapRect(QRectF(QPointF(0, 0), c.natural));
        // The same span without a target. Dividing out its size leaves the pure scale, whatever
        // turn the case has.
        auto plain = Composer::spanGeometry(c.natural, c.preferred, c.turns, false, false, std::nullopt);
        EXPECT_NEAR(placed.width(),
                    plain.transform.mapRect(QRectF(QPointF(0, 0), c.natural)).width() * c.scale, 1e-6)
            << c.label;
        EXPECT_NEAR(placed.height(),
                    plain.transform.mapRect(QRectF(QPointF(0, 0), c.natural)).height() * c.scale, 1e-6)
            << c.label;
        // Covers the target and overflows equally on both sides (odd sides are centred as their even span).
        EXPECT_LE(placed.left(), 1e-6) << c.label;
        EXPECT_LE(placed.top(), 1e-6) << c.label;
        // The slack is one source pixel after scaling. A 63 × 47 picture sits in a 64 × 48 span,
        // so at scale 40 its bottom edge lies at 1880, exactly 40 short of the target.
        EXPECT_GE(placed.right(), target.width() - c.scale - 1e-6) << c.label;
        EXPECT_GE(placed.bottom(), target.height() - c.scale - 1e-6) << c.label;
        // True for even sides alone: dividing a QSize rounds, so 63 becomes 32 and then 64, which
        // no longer matches.
        if (c.natural.toSize() == c.natural.toSize() / 2 * 2) {
            // The two edges add up to the target's width just when the overflow is equal on both
            // sides. For the landscape case they are about -1166.67 and 2246.67, which make 1080.
            EXPECT_NEAR(placed.left() + placed.right(), target.width(), 1e-6) << c.label;
            EXPECT_NEAR(placed.top() + placed.bottom(), target.height(), 1e-6) << c.label;
        }
    }
    // The landscape case moves left by half the overflow.
    auto g = Composer::spanGeometry({1920, 1080}, identity, 0, false, false, target);
    double s = 1920.0 / 1080;
    // The scaled width is about 3413.33, so the shift is about -1166.67. The height fits exactly
    // and needs none.
    expectNear(g.transform, {s, 0, 0, s, (1080 - s * 1920) / 2, 0}, "landscape short");
}

// A nominal rate replaces the previous one when it is finite and greater than 1. Exactly 1, zero,
// negative, infinite and NaN rates keep the previous value, while 1.2 is taken.
TEST(ComposerGeometry, FrameRatesAndFrameDurations) {
    struct Rate {
        double previous, nominal, rate;
    } rates[] = {
        {30, static_cast<double>(29.97f), static_cast<double>(29.97f)}, // widened from single precision
        {30, 23.976, 23.976},
        {25, 0, 25},
        {25, 1, 25},
        {25, 1.2, 1.2},
        {25, -30, 25},
        {25, std::nan(""), 25},
        {25, INFINITY, 25},
        {30, 60, 60},
    };
    // Exact comparison is intended, as the chosen rate must be handed on without any rounding.
    for (const auto& r : rates)
        EXPECT_EQ(Composer::nextFrameRate(r.previous, r.nominal), r.rate) << r.nominal;

    // The timescale is the rate rounded to the nearest whole number, with 24.5 going up to 25, so
    // a frame of a 29.97 movie lasts 1/30 s. Rates too large for 32 bits stop at INT32_MAX.
    struct Scale {
        double rate;
        int n;
    } scales[] = {
        {29.97, 30}, {23.976, 24}, {1.2, 1}, {30, 30}, {24.5, 25}, {59.94, 60}, {1e12, INT32_MAX},
    };
    for (const auto& s : scales)
        EXPECT_EQ(Composer::frameTimescale(s.rate), s.n) << s.rate;
}

// The four bytes are read from the most significant down, decoded as Mac OS Roman into UTF-8 and
// trimmed at both ends. If nothing is left, the name is the eight hexadecimal digits of the code,
// so it is never empty.
TEST(ComposerGeometry, CodecNamesFromFourCharacterCodes) {
    // The array reference accepts exactly four characters and the closing zero, so a literal of
    // any other length does not compile.
    auto code = [](const char(&c)[5]) {
        // Going through unsigned char stops a byte above 0x7F from being sign-extended over the
        // higher bytes. "avc1" packs to 0x61766331.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
    };
    struct Case {
        std::uint32_t code;
        std::string name;
    } cases[] = {
        {code("avc1"), "avc1"},        {code("hvc1"), "hvc1"},    {code("apcn"), "apcn"},
        {code("mp4a"), "mp4a"},        {code("raw "), "raw"},     // trailing space trimmed
        {code(" two"), "two"},                                    // leading space trimmed
        {code("    "), "20202020"},                               // all spaces: its hexadecimal digits
        {code("\t \t "), "09200920"},  {0xCA20CA20u, "ca20ca20"}, // no-break spaces count as spaces
        {0x6C70636Du, "lpcm"},                                    // most significant byte first
        {0x8E6E6163u, "\xC3\xA9nac"},                             // Mac OS Roman: 0x8E is é
        {0x20DB2020u, "\xE2\x82\xAC"},                            // 0xDB is the euro sign
    };
    for (const auto& c : cases)
        EXPECT_EQ(codecNameFromCode(c.code), c.name) << std::hex << c.code;
}
