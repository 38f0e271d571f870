#include <VantrelKit/VantrelKit.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace VantrelKit;

namespace {

struct ClockCase {
    Micros time;
    double rate;
    Readout style;
    const char* expected;
};

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();

} // namespace

TEST(Clock, TextInEveryStyleAtItsBoundaries) {
    for (const ClockCase& c : std::initializer_list<ClockCase>{
             {83'500'000, 30, Readout::clock, "1:23.15"},
             {0, 30, Readout::clock, "0:00.00"},
             {3'723'000'000, 30, Readout::clock, "1:02:03.00"},
             {59'999'999, 30, Readout::clock, "1:00.00"},
             {3'599'983'334, 30, Readout::clock, "1:00:00.00"},
             {3'599'966'667, 30, Readout::clock, "59:59.29"},
             {-1'500'000, 30, Readout::clock, "-0:01.15"},
             {-1, 30, Readout::clock, "-0:00.00"},
             {1'500'000, 29.97, Readout::clock, "0:01.15"},
             {1'500'000, 1.2, Readout::clock, "0:02.00"},
             {1'400'000, 1.2, Readout::clock, "0:01.00"},
             {1'500'000, 0, Readout::clock, "0:01.15"},
             {1'500'000, 1, Readout::clock, "0:01.15"},
             {1'500'000, notANumber, Readout::clock, "0:01.15"},
             {1'500'000, -25, Readout::clock, "0:01.15"},
             {900'000, 120, Readout::clock, "0:00.108"},
             {990'000, 120, Readout::clock, "0:00.119"},
             {360'000'000'000, 30, Readout::clock, "100:00:00.00"},
             {83'500'000, 29.97, Readout::frames, "2502"},
             {83'500'000, 0.5, Readout::frames, "2505"},
             {83'500'000, notANumber, Readout::frames, "2505"},
             {-1'000'000, 25, Readout::frames, "-25"},
             {20'000, 25, Readout::frames, "1"},
             {-20'000, 25, Readout::frames, "-1"},
             {19'999, 25, Readout::frames, "0"},
             {83'500'000, 30, Readout::seconds, "83.500"},
             {-250, 30, Readout::seconds, "-0.000"},
             {1'999'600, 30, Readout::seconds, "2.000"},
             {0, 30, Readout::seconds, "0.000"},
         })
        EXPECT_EQ(Clock::text(c.time, c.rate, c.style), c.expected)
            << c.time << " at " << c.rate << " style " << rawValue(c.style);
}

TEST(Clock, PairJoinsNowAndLength) {
    EXPECT_EQ(Clock::pair(1'000'000, 10'000'000, 30, Readout::clock), "0:01.00 / 0:10.00");
    EXPECT_EQ(Clock::pair(1'000'000, 10'000'000, 0, Readout::frames), "30 / 300");
    EXPECT_EQ(Clock::pair(1'000'000, 10'000'000, 25, Readout::frames), "25 / 250");
    EXPECT_EQ(Clock::pair(-1, 2'500'000, 25, Readout::seconds), "-0.000 / 2.500");
}

TEST(Clock, ExtremeInputsGiveSomeTextWithoutCrashing) {
    for (Micros t : {INT64_MIN, INT64_MIN + 1, INT64_MAX, Micros{-1}})
        for (double rate : {0.0, 30.0, 1e300, infinite, -infinite, notANumber, 1e-300})
            for (Readout style : allReadouts)
                EXPECT_FALSE(Clock::text(t, rate, style).empty());
    EXPECT_EQ(Clock::text(1'500'000, infinite, Readout::clock), "0:01.15");
    EXPECT_EQ(Clock::text(INT64_MIN, 30, Readout::clock).front(), '-');
}
