/*
 * Checks how marks turn into chapters: in time order, each starts a chapter that lasts until the
 * next mark or the given end, and marks outside the movie are dropped.
 */
#include <Vantrel/Chapters.h>

#include <gtest/gtest.h>

using namespace vantrel;
using VantrelKit::Mark;
using VantrelKit::Uuid;

namespace {

// The ids are random, so the expected chapters can name only start, length and title.
Mark mark(std::int64_t at, std::string name = {}) {
    return Mark{Uuid::random(), at, std::move(name)};
}

} // namespace

TEST(Chapters, TimingFollowsTheMarksInTimeOrder) {
    using C = Chapters::Chapter;
    // Marks that share a time still get a chapter each: the earlier one is expected to last 1
    // microsecond, not 0, and the later one takes the rest.
    struct Case {
        const char* label;
        std::vector<Mark> marks;
        std::int64_t end;
        std::vector<C> chapters;
    } cases[] = {
        {"none", {}, 5'000'000, {}},
        {"one at zero", {mark(0, "Open")}, 5'000'000, {{0, 5'000'000, "Open"}}},
        {"out of order",
         {mark(3'000'000, "b"), mark(1'000'000, "a")},
         5'000'000,
         {{1'000'000, 2'000'000, "a"}, {3'000'000, 2'000'000, "b"}}},
        {"same time keeps the given order",
         {mark(2'000'000, "first"), mark(2'000'000, "second")},
         5'000'000,
         {{2'000'000, 1, "first"}, {2'000'000, 3'000'000, "second"}}},
        {"empty name", {mark(0)}, 10, {{0, 10, "Mark"}}},
        {"at the end is dropped", {mark(1, "in"), mark(5'000'000, "out")}, 5'000'000, {{1, 4'999'999, "in"}}},
        {"past the end is dropped", {mark(9'000'000, "late")}, 5'000'000, {}},
        {"before the start is dropped", {mark(-1, "early"), mark(0, "start")}, 100, {{0, 100, "start"}}},
        {"the last one ends at the end", {mark(4'999'999, "x")}, 5'000'000, {{4'999'999, 1, "x"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Chapters::chapters(c.marks, c.end), c.chapters) << c.label;
}
