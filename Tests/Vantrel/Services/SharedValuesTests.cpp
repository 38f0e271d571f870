/*
 * Pins the exact sentences of player errors and the fixed table of delivery formats: raw values,
 * container types and file extensions. Each test walks a local table and compares row by row, so a
 * changed word, full stop or position fails here. The two tests share no state.
 */
#include <Vantrel/Services/Delivery.h>
#include <Vantrel/Services/PlayerError.h>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(PlayerError, SentencesAreBuiltExactly) {
    struct Case {
        PlayerError error;
        std::string sentence;
    } cases[] = {
        {PlayerError::unreadable("clip.mov"), "Could not open clip.mov."},
        {PlayerError::exportFailed(""), ""},
        {PlayerError::exportFailed("Export failed."), "Export failed."},
        {PlayerError::noPreset("HEVC"), "HEVC is not available for this movie."},
        {PlayerError::noPreset("Copy the picture"), "Copy the picture is not available for this movie."},
        {PlayerError::empty(), "Open a movie first."},
        {PlayerError::wouldOverwrite(), "That file is a movie Halvorin has open. Choose another name."},
        {PlayerError::stream(), "A stream can play. Save a file before cutting it."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.errorDescription(), c.sentence);
}

TEST(Delivery, RawValuesOrderTypesAndExtensions) {
    struct Case {
        Delivery delivery;
        const char* raw;
        MovieFileType type;
        const char* extension;
    } cases[] = {
        {Delivery::h264, "H.264", MovieFileType::mpeg4, "mp4"},
        {Delivery::hevc, "HEVC", MovieFileType::mpeg4, "mp4"},
        {Delivery::prores, "ProRes", MovieFileType::quickTimeMovie, "mov"},
        {Delivery::copy, "Copy the picture", MovieFileType::quickTimeMovie, "mov"},
    };
    // This must stop the test, not just note a failure: the loop indexes allDeliveries by row and
    // would read past the end of a shorter list.
    ASSERT_EQ(allDeliveries.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(allDeliveries[i], c.delivery);
        EXPECT_EQ(rawValue(c.delivery), c.raw);
        EXPECT_EQ(deliveryFromRawValue(c.raw), c.delivery);
        EXPECT_EQ(fileType(c.delivery), c.type);
        EXPECT_EQ(fileExtension(c.delivery), c.extension);
    }
    // Near misses in letter case, dot and leading space, plus empty text, must give nullopt: the
    // lookup neither trims nor folds case.
    for (const char* near : {"h.264", "H264", " HEVC", "copy the picture", "ProRes.", ""})
        EXPECT_EQ(deliveryFromRawValue(near), std::nullopt) << near;
}
