/*
 * Fixes the order of the readouts and checks that each comes back from its number while numbers
 * outside the set give nothing.
 */
#include <VantrelKit/VantrelKit.h>

#include <gtest/gtest.h>

using namespace VantrelKit;

TEST(Readout, RawValuesRoundTripAndOthersGiveNothing) {
    for (Readout r : allReadouts)
        EXPECT_EQ(readoutFromRawValue(rawValue(r)), r);
    EXPECT_EQ(allReadouts, (std::array{Readout::clock, Readout::frames, Readout::seconds}));
    for (std::int64_t other : std::initializer_list<std::int64_t>{-1, 3, INT64_MAX, INT64_MIN})
        EXPECT_EQ(readoutFromRawValue(other), std::nullopt) << other;
}
