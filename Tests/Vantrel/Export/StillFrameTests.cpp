// The still of the edit at a time is the exact frame there, as playback draws it, and PNG writing is whole
// or nothing.
#include <Vantrel/Document/ResultSentences.h>
#include <Vantrel/Document/StillFrame.h>

#include "ExportEngineFixture.h"

#include <cmath>
#include <fstream>

using namespace vantrel;
using namespace exportfixture;
namespace fs = std::filesystem;

TEST(StillFrame, ThePictureIsTheExactFrameTurnedAsPlayed) {
    const auto movie = testsupport::makeCountingMovie("still-source.mp4", {.width = 64,
                                                                           .height = 48,
                                                                           .rate = 25,
                                                                           .seconds = 2,
                                                                           .bFrames = 2,
                                                                           .keyInterval = 10,
                                                                           .sound = false});
    auto reel = pieceOf(movie, 0, 2 * second);
    reel.quarterTurns = 1;
    const auto built = Composer::buildNow(reel);
    ASSERT_TRUE(built) << built.error().errorDescription();
    for (const int frame : {0, 7, 13, 49}) {
        // A time inside the frame, not at its start: the frame shown there is that one.
        const auto picture = StillFrame::pictureAt(built.value(), frame * 40'000 + 25'000);
        ASSERT_TRUE(picture) << picture.error().text;
        ASSERT_EQ(picture->size(), QSize(48, 64)) << "turned a quarter";
        // Away from the white corner, the grey tells the frame.
        const QColor grey = picture->pixelColor(10, 50);
        EXPECT_EQ(testsupport::lumaIndex(int(std::lround(16 + grey.green() * 219.0 / 255))), frame);
        // The white corner was top-left; a clockwise turn puts it top-right.
        EXPECT_GT(picture->pixelColor(40, 4).green(), 200) << frame;
    }
}

TEST(StillFrame, WritesWholePngsOrSaysWhy) {
    const auto folder = freshDir("stills");
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    std::ofstream(folder / "old.png") << "an old still";

    struct Case {
        const char* name;
        QImage picture;
        fs::path path;
        bool written;
        std::optional<QString> failure;
    } cases[] = {
        {"a new file", picture, folder / "new.png", true, std::nullopt},
        {"over an old one", picture, folder / "old.png", true, std::nullopt},
        {"no picture", QImage(), folder / "none.png", false, ResultSentences::stillFailed},
        {"no folder", picture, folder / "missing" / "x.png", false,
         QStringLiteral("x.png could not be written: No such file or directory.")},
    };
    for (const auto& c : cases) {
        const auto failure = StillFrame::writePng(c.picture, c.path);
        EXPECT_EQ(!failure, c.written) << c.name;
        if (c.failure) {
            EXPECT_EQ(failure, c.failure) << c.name;
        }
        if (c.written) {
            QImage back(QString::fromStdString(c.path.string()), "png");
            EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture) << c.name;
        }
    }
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"new.png", "old.png"}))
        << "no temporary file is left";
}
