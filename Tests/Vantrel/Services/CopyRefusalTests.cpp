#include <Vantrel/Services/Composer.h>

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel;
using VantrelKit::Media;
using VantrelKit::Piece;
using VantrelKit::Reel;
using VantrelKit::Uuid;

namespace {

const Uuid movieA = Uuid::random();
const Uuid movieB = Uuid::random();

// Two untouched pieces of one movie: a copy is allowed.
Reel twoPieces() {
    Reel reel;
    reel.media = {Media{movieA, "/m/a.mov", {}}, Media{movieB, "/m/a.mov", {}}};
    reel.pieces = {Piece{Uuid::random(), movieA, 0, 1'000'000, 1'000'000},
                   Piece{Uuid::random(), movieA, 3'000'000, 500'000, 500'000}};
    return reel;
}

} // namespace

TEST(CopyRefusal, TheFirstFailingCheckGivesItsSentence) {
    const std::string open = "Open a movie first.", turn = "A turn makes a new picture.",
                      hidden = "Hiding a track makes a new picture.", fit = "A fit makes a new picture.",
                      different = "Different movies make a new picture.";
    struct Case {
        const char* label;
        std::function<void(Reel&)> change;
        std::optional<std::string> refusal;
    } cases[] = {
        {"untouched", [](Reel&) {}, std::nullopt},
        {"empty reel", [](Reel& r) { r = Reel{}; }, open},
        {"only empty pieces",
         [](Reel& r) {
             for (auto& p : r.pieces)
                 p.timelineDuration = 0;
         },
         open},
        {"no pieces, media left", [](Reel& r) { r.pieces.clear(); }, open},
        {"quarter turn", [](Reel& r) { r.quarterTurns = 1; }, turn},
        {"minus one turn", [](Reel& r) { r.quarterTurns = -1; }, turn},
        {"four turns are none", [](Reel& r) { r.quarterTurns = 4; }, std::nullopt},
        {"minus four turns are none", [](Reel& r) { r.quarterTurns = -4; }, std::nullopt},
        {"mirror", [](Reel& r) { r.flipHorizontal = true; }, turn},
        {"upside down", [](Reel& r) { r.flipVertical = true; }, turn},
        {"picture hidden", [](Reel& r) { r.videoEnabled = false; }, hidden},
        {"sound hidden", [](Reel& r) { r.audioEnabled = false; }, hidden},
        {"turned and muted: the turn first",
         [](Reel& r) {
             r.quarterTurns = 2;
             r.audioEnabled = false;
         },
         turn},
        {"fitted piece", [](Reel& r) { r.pieces[1].timelineDuration = 1'000'000; }, fit},
        {"empty source", [](Reel& r) { r.pieces[1].sourceDuration = 0; }, fit},
        {"hidden and fitted: hidden first",
         [](Reel& r) {
             r.videoEnabled = false;
             r.pieces[0].timelineDuration = 2;
         },
         hidden},
        {"two movies, even of one path", [](Reel& r) { r.pieces[1].media = movieB; }, different},
        {"fitted and two movies: the fit first",
         [](Reel& r) {
             r.pieces[1].media = movieB;
             r.pieces[0].timelineDuration = 5;
         },
         fit},
        {"media missing from the reel is not asked", [](Reel& r) { r.media.clear(); }, std::nullopt},
        {"marks are ignored",
         [](Reel& r) {
             r.marks = {VantrelKit::Mark{Uuid::random(), 5, "x"}};
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        Reel reel = twoPieces();
        c.change(reel);
        EXPECT_EQ(Composer::copyRefusal(reel), c.refusal) << c.label;
    }
}
