/*
 * Pins the JSON form of a reel from both sides. Writing must give the exact keys and types and
 * throw StoredFormError for values that could not be read back; reading must take a reel whole or
 * give nothing and a reason in plain words. Many cases start from the encoded fullReel, change one
 * thing and decode the text again, so a failure points to that change. The last test covers the
 * conversions that let a reel or a readout sit inside a larger JSON file.
 */
#include "Fixtures.h"

#include <VantrelKit/StoredJson.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace VantrelKit;
using fixtures::S;
using nlohmann::json;

namespace {

// Fills the optional parts as well: a bookmark on one of the two media, a selection and marks, one
// of them with an empty name. Tests below rely on these exact values and positions.
Reel fullReel() {
    Reel r = fixtures::reelOf({4 * S, 6 * S});
    r.media.push_back(Media{fixtures::id(101), "/m/b ü.mov", Bytes{0, 1, 2, 0xFF, 0xFE}});
    r.pieces[1].media = fixtures::id(101);
    // Different from the 6 s of source, so that swapping the two durations while reading or
    // writing would show.
    r.pieces[1].timelineDuration = 3 * S;
    r.marks = {Mark{fixtures::id(50), 2 * S, "Intro"}, Mark{fixtures::id(51), 3 * S, ""}};
    r.selection = Selection{S, 2 * S};
    r.playhead = 1234567;
    r.quarterTurns = -3;
    r.flipHorizontal = true;
    r.loop = true;
    r.audioEnabled = false;
    return r;
}

// Parsed afresh on each call, so a test may alter its copy freely.
json validJson() {
    return json::parse(encodeReel(fullReel()));
}

} // namespace

TEST(StoredForm, RoundTripsExactly) {
    for (const Reel& r : {Reel{}, fixtures::reelA(), fullReel()}) {
        const auto back = decodeReel(encodeReel(r));
        // Stops before the dereference below if the reel did not read.
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, r);
        // Indented text has to read the same as compact text.
        EXPECT_EQ(decodeReel(encodeReel(r, 2)), r);
    }
}

TEST(StoredForm, WritesTheKeysTypesAndOptionalKeys) {
    const json j = validJson();
    for (const char* key :
         {"media", "pieces", "marks", "selection", "playhead", "quarterTurns", "flipHorizontal",
          "flipVertical", "loop", "playSelectionOnly", "videoEnabled", "audioEnabled"})
        EXPECT_TRUE(j.contains(key)) << key;
    // With the twelve names found above, the count rules out any further key.
    EXPECT_EQ(j.size(), 12u);
    // The whole object is compared: media without a bookmark must have no such key, not a null
    // one. The id ends in hexadecimal 64, which is 100.
    EXPECT_EQ(j["media"][0], (json{{"id", "00000000-0000-0000-0000-000000000064"}, {"path", "/m/a.mov"}}));
    // Bytes 00 01 02 become AAEC and FF FE become //4 with one padding character, so this covers a
    // character outside letters and digits too.
    EXPECT_EQ(j["media"][1]["bookmark"], "AAEC//4=");
    EXPECT_EQ(j["pieces"][1], (json{{"id", "00000000-0000-0000-0000-000000000002"},
                                    {"media", "00000000-0000-0000-0000-000000000065"},
                                    {"sourceStart", 4 * S},
                                    {"sourceDuration", 6 * S},
                                    {"timelineDuration", 3 * S}}));
    EXPECT_EQ(j["marks"][1],
              (json{{"id", "00000000-0000-0000-0000-000000000033"}, {"at", 3 * S}, {"name", ""}}));
    EXPECT_EQ(j["selection"], (json{{"start", S}, {"end", 2 * S}}));
    EXPECT_EQ(j["quarterTurns"], -3);
    EXPECT_EQ(j["audioEnabled"], false);
    // A reel without a selection leaves the key out.
    EXPECT_FALSE(json::parse(encodeReel(Reel{})).contains("selection"));

    // Sorted keys, as the project file writes them.
    const std::string text = encodeReel(Reel{});
    EXPECT_LT(text.find("\"audioEnabled\""), text.find("\"flipHorizontal\""));
    EXPECT_LT(text.find("\"media\""), text.find("\"videoEnabled\""));
}

TEST(StoredForm, BookmarkBase64RoundTripsAtEveryPaddingLength) {
    Reel r = fixtures::reelA();
    // Lengths 0 to 7 meet each remainder modulo 3, and with it no, one and two padding characters.
    for (std::size_t n = 0; n < 8; ++n) {
        Bytes bytes;
        // The bytes start at F0 and wrap: the fourth is 240 + 21 = 261, stored as 5.
        for (std::size_t i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::uint8_t>(0xF0 + i * 7));
        r.media[0].bookmark = bytes;
        EXPECT_EQ(decodeReel(encodeReel(r)), r) << n;
    }
    r.media[0].bookmark = Bytes{'f', 'o', 'o', 'b'};
    EXPECT_EQ(json::parse(encodeReel(r))["media"][0]["bookmark"], "Zm9vYg==");
}

// Reading checks shape and type, not sense: negative durations and a selection outside the reel
// are taken as they are, which is why the edits must cope with them. Leaving out an optional key
// is the same as null, but a required key may be neither missing nor null.
TEST(StoredForm, ReadingChecksShapesAndTypesAndFailsAsAWhole) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool reads;
    };
    // Integers are taken up to 2^53 - 1 on either side of 0, the range in which a double holds
    // whole numbers without two of them falling together. 5.0 is taken as a whole number, while
    // 1.5, true and "1" are not.
    const std::vector<Case> cases{
        {"unchanged", [](json&) {}, true},
        {"no selection", [](json& j) { j.erase("selection"); }, true},
        {"null selection", [](json& j) { j["selection"] = nullptr; }, true},
        {"no bookmark", [](json& j) { j["media"][1].erase("bookmark"); }, true},
        {"null bookmark", [](json& j) { j["media"][1]["bookmark"] = nullptr; }, true},
        {"empty bookmark", [](json& j) { j["media"][1]["bookmark"] = ""; }, true},
        {"unknown keys",
         [](json& j) {
             j["extra"] = json{{"x", {1, 2}}};
             j["pieces"][0]["x"] = "y";
         },
         true},
        {"lower-case UUID", [](json& j) { j["marks"][0]["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"; },
         true},
        {"integral float", [](json& j) { j["playhead"] = 5.0; }, true},
        {"largest integer", [](json& j) { j["playhead"] = 9007199254740991; }, true},
        {"most negative integer", [](json& j) { j["quarterTurns"] = -9007199254740991; }, true},
        {"negative durations", [](json& j) { j["pieces"][0]["timelineDuration"] = -5; }, true},
        {"selection outside",
         [](json& j) {
             // Pairs that begin with a string make a JSON object; the plain numbers in a case
             // further down make an array.
             j["selection"] = {{"start", 90 * S}, {"end", -S}};
         },
         true},
        {"not an object", [](json& j) { j = json::array(); }, false},
        {"no videoEnabled", [](json& j) { j.erase("videoEnabled"); }, false},
        {"no media", [](json& j) { j.erase("media"); }, false},
        {"no marks", [](json& j) { j.erase("marks"); }, false},
        {"no playhead", [](json& j) { j.erase("playhead"); }, false},
        {"null playhead", [](json& j) { j["playhead"] = nullptr; }, false},
        {"null pieces", [](json& j) { j["pieces"] = nullptr; }, false},
        {"pieces an object", [](json& j) { j["pieces"] = json::object(); }, false},
        {"piece not an object", [](json& j) { j["pieces"][0] = 5; }, false},
        {"piece without media", [](json& j) { j["pieces"][0].erase("media"); }, false},
        {"piece without sourceStart", [](json& j) { j["pieces"][1].erase("sourceStart"); }, false},
        {"mark without name", [](json& j) { j["marks"][0].erase("name"); }, false},
        {"mark name a number", [](json& j) { j["marks"][0]["name"] = 5; }, false},
        {"mark at a string", [](json& j) { j["marks"][0]["at"] = "5"; }, false},
        {"selection without end", [](json& j) { j["selection"].erase("end"); }, false},
        {"selection an array",
         [](json& j) {
             j["selection"] = {1, 2};
         },
         false},
        {"media without path", [](json& j) { j["media"][0].erase("path"); }, false},
        {"media path null", [](json& j) { j["media"][0]["path"] = nullptr; }, false},
        {"media without id", [](json& j) { j["media"][0].erase("id"); }, false},
        {"bad UUID", [](json& j) { j["pieces"][0]["id"] = "not-a-uuid"; }, false},
        {"UUID without hyphens",
         [](json& j) { j["pieces"][0]["media"] = "E621E1F8C36C495A93FC0C247A3E6E5F"; }, false},
        {"UUID a number", [](json& j) { j["marks"][0]["id"] = 7; }, false},
        {"bad Base64 character", [](json& j) { j["media"][1]["bookmark"] = "AA*C"; }, false},
        {"Base64 without padding", [](json& j) { j["media"][1]["bookmark"] = "AAEC//4"; }, false},
        {"Base64 with whitespace", [](json& j) { j["media"][1]["bookmark"] = "AAEC //4="; }, false},
        {"Base64 padding inside", [](json& j) { j["media"][1]["bookmark"] = "AA==AAAA"; }, false},
        {"Base64 all padding", [](json& j) { j["media"][1]["bookmark"] = "===="; }, false},
        {"bookmark bytes as array",
         [](json& j) {
             j["media"][1]["bookmark"] = {1, 2};
         },
         false},
        {"Bool as integer", [](json& j) { j["loop"] = 1; }, false},
        {"Bool as string", [](json& j) { j["loop"] = "true"; }, false},
        {"integer as Bool", [](json& j) { j["playhead"] = true; }, false},
        {"integer with a fraction", [](json& j) { j["playhead"] = 1.5; }, false},
        {"integer as string", [](json& j) { j["quarterTurns"] = "1"; }, false},
        {"integer 2^53", [](json& j) { j["playhead"] = 9007199254740992; }, false},
        {"integer -2^53", [](json& j) { j["pieces"][0]["sourceStart"] = -9007199254740992; }, false},
        {"INT64_MAX", [](json& j) { j["pieces"][0]["timelineDuration"] = INT64_MAX; }, false},
        {"INT64_MIN", [](json& j) { j["marks"][0]["at"] = INT64_MIN; }, false},
        {"UINT64_MAX", [](json& j) { j["selection"]["end"] = UINT64_MAX; }, false},
        {"huge float", [](json& j) { j["playhead"] = 1e300; }, false},
    };
    for (const Case& c : cases) {
        json j = validJson();
        c.change(j);
        std::string error;
        // Going through text and not handing over the json value tests the parser and the checks
        // together.
        const auto reel = decodeReel(j.dump(), &error);
        EXPECT_EQ(reel.has_value(), c.reads) << c.name << ": " << error;
        if (!c.reads) {
            // A caller that gets nothing must have something to show.
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }
}

TEST(StoredForm, BadTextFailsWithAReasonInWords) {
    json wrongType = validJson();
    // An array where an id string belongs; the reason names the key and the expected type.
    wrongType["pieces"][0]["media"] = json::array();
    // Positions count from 1: in the third text the stray brace is the twelfth character, and in
    // the fourth the second object begins at the fourth.
    struct Case {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "the text ends before it is complete"},
        {"{", "the text ends before it is complete"},
        {"{\"media\": [}", "the text is damaged at character 12"},
        {"{} {}", "the text is damaged at character 4"},
        {"null", "reel: expected an object"},
        {"[]", "reel: expected an object"},
        {"42", "reel: expected an object"},
        {"\"reel\"", "reel: expected an object"},
        {wrongType.dump(), "\"media\": expected a string"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeReel(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.reason) << c.text;
        // The parser's own messages carry its name, so finding it would mean that one leaked
        // through.
        EXPECT_EQ(error.find("json"), std::string::npos) << error;
    }
}

TEST(StoredForm, HostileSizesAndNestingAreRefusedBeforeParsing) {
    // Depth to spare for keys of later versions is taken; more is refused, however it is spelled.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    std::string text = encodeReel(fullReel());
    // The text goes in right after the opening brace. That brace is a level itself, so one less
    // than the limit still fits.
    EXPECT_EQ(decodeReel(text.insert(1, "\"extra\": " + nested(deepestStoredNesting - 1) + ", ")),
              fullReel());
    // The text of exactly 64 MiB passes the size check and fails on nesting, which shows that the
    // size limit is inclusive. In the last case the escaped quote must not end the string, or the
    // brackets after it would count as levels; the string does close, and what is missing is the
    // final brace.
    struct Case {
        std::string name;
        std::string text;
        std::string reason;
    } cases[] = {
        {"one level too deep", "{\"extra\": " + nested(deepestStoredNesting) + "}",
         "the text nests deeper than a project does"},
        {"objects", std::string(1000, '{'), "the text nests deeper than a project does"},
        {"64 MiB of [", std::string(largestStoredText, '['), "the text nests deeper than a project does"},
        {"over 64 MiB", std::string(largestStoredText + 1, ' '), "the text is larger than 64 MiB"},
        // Brackets inside strings are text, escaped quotes included.
        {"brackets in a name", "{\"x\": \"\\\"[[[[[[[[[[[[[[[[\"", "the text ends before it is complete"},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        std::string error;
        EXPECT_FALSE(decodeReel(c.text, &error)) << c.name;
        EXPECT_EQ(error, c.reason) << c.name;
        // A loose bound that leaves room for slow builds and catches work that grows much faster
        // than the text.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
    }
    // The limit is inclusive: three levels pass a limit of 3 and four do not.
    EXPECT_THROW(parseStored(nested(4), 3), StoredFormError);
    EXPECT_NO_THROW(parseStored(nested(3), 3));
}

TEST(StoredForm, APathWithANulCharacterIsRefused) {
    json j = validJson();
    // The length is given because a string made from the literal alone would stop at the NUL: 11
    // characters, the NUL and 4 more make 16.
    j["media"][0]["path"] = std::string("/m/clip.mov\0.txt", 16);
    std::string error;
    EXPECT_FALSE(decodeReel(j.dump(), &error));
    EXPECT_EQ(error, "\"path\": holds a NUL character");
    Reel r = fixtures::reelA();
    r.media[0].path = std::string("/m/a\0b.mov", 10);
    // Writing refuses the same path, so no file is made that reading would reject.
    EXPECT_THROW(encodeReel(r), StoredFormError);
}

TEST(StoredForm, WritingRefusesWhatCannotBeReadBack) {
    struct Case {
        const char* name;
        std::function<void(Reel&)> change;
    };
    // The bytes fail for different reasons: FF occurs nowhere in UTF-8, C3 lacks its second byte,
    // C0 AF spells a slash in two bytes, ED A0 80 encodes a surrogate, and 80 continues a
    // character that never began. The numbers start at 2^53, the first value that reading refuses.
    const std::vector<Case> cases{
        {"path not UTF-8", [](Reel& r) { r.media[0].path = "/m/\xff\xfe.mov"; }},
        {"path cut in a character", [](Reel& r) { r.media[0].path = "/m/\xc3"; }},
        {"overlong slash", [](Reel& r) { r.media[0].path = "/m/\xc0\xaf"; }},
        {"surrogate", [](Reel& r) { r.media[0].path = "/m/\xed\xa0\x80"; }},
        {"name not UTF-8",
         [](Reel& r) {
             r.marks = {Mark{fixtures::id(9), 0, "\x80"}};
         }},
        {"playhead beyond 2^53", [](Reel& r) { r.playhead = INT64_MAX; }},
        {"turns beyond 2^53", [](Reel& r) { r.quarterTurns = INT64_MIN; }},
        {"piece beyond 2^53", [](Reel& r) { r.pieces[0].sourceStart = Micros{1} << 53; }},
        {"mark beyond 2^53",
         [](Reel& r) {
             r.marks = {Mark{fixtures::id(9), INT64_MAX, "x"}};
         }},
        {"selection beyond 2^53",
         [](Reel& r) {
             r.selection = Selection{0, INT64_MAX};
         }},
    };
    for (const Case& c : cases) {
        Reel r = fixtures::reelA();
        c.change(r);
        EXPECT_THROW(encodeReel(r), StoredFormError) << c.name;
        // The conversion inside a larger JSON value must apply the same checks as encodeReel.
        EXPECT_THROW(json({{"reel", r}}), StoredFormError) << c.name;
    }
    // The checks must not reject valid characters of three and four bytes.
    Reel fine = fixtures::reelA();
    fine.media[0].path = "/m/日本語 🎬.mov";
    EXPECT_EQ(decodeReel(encodeReel(fine)), fine);
}

TEST(StoredForm, HooksServeTheProjectFile) {
    const Reel r = fullReel();
    const json file{{"reel", r}, {"version", 1}};
    const std::string text = file.dump(2);
    // Keys are written in sorted order, so the reel comes before the version.
    EXPECT_LT(text.find("\"reel\""), text.find("\"version\""));
    EXPECT_EQ(json::parse(text).at("reel").get<Reel>(), r);
    // The conversion throws on a bad reel, whereas decodeReel gives nothing.
    EXPECT_THROW(json::parse(R"({"reel": {}})").at("reel").get<Reel>(), StoredFormError);

    EXPECT_EQ(json(Readout::seconds), 2);
    EXPECT_EQ(json(1).get<Readout>(), Readout::frames);
    // Readouts are as strict as other integers: true is not taken as 1, and 1.5 is not cut off to
    // it.
    for (const json& bad : {json(3), json(-1), json("1"), json(true), json(1.5)})
        EXPECT_THROW(bad.get<Readout>(), StoredFormError) << bad;
}
