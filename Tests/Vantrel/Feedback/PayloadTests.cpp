// The note's two JSON texts, byte for byte.
#include <Vantrel/Feedback/FeedbackPayload.h>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Builds the smallest note, with no email, area, system or diagnostics, as the base for the
// others. The tests turn such notes into the compact text that is sent and the indented one that
// is shown, and compare them with literal JSON, so a change in member order, escaping or spacing
// fails here. The last test reads both forms back through FeedbackPayload::fromJson and expects an
// equal note.
FeedbackPayload bare() {
    FeedbackPayload p;
    p.id = QStringLiteral("0e5c2f4a-8b1d-4c3e-9f00-1a2b3c4d5e6f");
    p.type = FeedbackKind::feature;
    p.title = QStringLiteral("Title");
    p.description = QStringLiteral("Body");
    // The order is name, version, build and bundle id; the last is left empty on purpose and is
    // still written, as "".
    p.app = {QStringLiteral("Halvorin"), QStringLiteral("0.1"), QStringLiteral("7"), QString()};
    p.createdAt = QStringLiteral("2025-01-02T03:04:05Z");
    return p;
}

// Fills in the optional members on top of bare(), so that the two notes cover both the absent and
// the present case.
FeedbackPayload full() {
    FeedbackPayload p = bare();
    p.type = FeedbackKind::bug;
    p.email = QStringLiteral("a@b.example");
    p.area = QStringLiteral("edit");
    p.system = FeedbackPayload::System{QStringLiteral("6.1.0"),  QStringLiteral("Standard PC"),
                                       QStringLiteral("x86_64"), 16,
                                       QStringLiteral("en_US"),  QStringLiteral("en-US")};
    p.diagnostics = FeedbackPayload::Diagnostics{
        QStringLiteral("size=fit"),
        FeedbackPayload::Crash{QStringLiteral("2025-01-01T00:00:00Z"),
                               QStringLiteral("0.1"),
                               QStringLiteral("SI_TKILL \u00B7 SIGSEGV"),
                               {QStringLiteral("halvorin  +0x10"), QStringLiteral("libc.so.6  +0x20")}}};
    return p;
}

} // namespace

TEST(FeedbackPayload, RequestFormIsCompactSortedAndLeavesOutAbsentMembers) {
    // Members are sorted by name at every level. An optional one without a value is left out,
    // while the empty bundleId stays, because it is a plain string.
    EXPECT_EQ(bare().requestJson().toStdString(),
              R"({"app":{"build":"7","bundleId":"","name":"Halvorin","version":"0.1"},)"
              R"("createdAt":"2025-01-02T03:04:05Z","description":"Body",)"
              R"("id":"0e5c2f4a-8b1d-4c3e-9f00-1a2b3c4d5e6f","schema":1,"title":"Title","type":"feature"})");
    EXPECT_EQ(full().requestJson().toStdString(),
              R"({"app":{"build":"7","bundleId":"","name":"Halvorin","version":"0.1"},"area":"edit",)"
              R"("createdAt":"2025-01-02T03:04:05Z","description":"Body",)"
              R"("diagnostics":{"crash":{"appVersion":"0.1","exception":"SI_TKILL · SIGSEGV",)"
              R"("frames":["halvorin  +0x10","libc.so.6  +0x20"],"time":"2025-01-01T00:00:00Z"},)"
              R"("options":"size=fit"},"email":"a@b.example","id":"0e5c2f4a-8b1d-4c3e-9f00-1a2b3c4d5e6f",)"
              R"("schema":1,"system":{"arch":"x86_64","language":"en-US","locale":"en_US","macos":"6.1.0",)"
              R"("memoryGB":16,"model":"Standard PC"},"title":"Title","type":"bug"})");
}

TEST(FeedbackPayload, DiagnosticsWithoutCrashHaveNoCrashKey) {
    FeedbackPayload p = bare();
    // The absent crash must leave no key at all, not even one with null.
    p.diagnostics = FeedbackPayload::Diagnostics{QStringLiteral("x"), std::nullopt};
    EXPECT_NE(p.requestJson().indexOf(R"("diagnostics":{"options":"x"})"), -1);
    EXPECT_EQ(p.requestJson().indexOf("null"), -1);
}

TEST(FeedbackPayload, SlashesAreEscapedAndTextStaysUtf8) {
    FeedbackPayload p = bare();
    p.title = QStringLiteral("a/b \"q\" \u00E9\U0001F41E\n");
    const QByteArray json = p.requestJson();
    EXPECT_NE(json.indexOf(QByteArray(R"("title":"a\/b \"q\" )") + "\xC3\xA9\xF0\x9F\x90\x9E\\n\""), -1)
        << json.toStdString();
    EXPECT_EQ(json.indexOf("a/b"), -1);
}

TEST(FeedbackPayload, PreviewIsIndentedOneMemberPerLineInTheSameOrder) {
    const QString preview = full().previewJson();
    EXPECT_TRUE(preview.startsWith(QStringLiteral("{\n  \"app\": {\n    \"build\": \"7\",\n")))
        << preview.toStdString();
    const QStringList keys{"\"app\"",         "\"area\"",  "\"createdAt\"", "\"description\"",
                           "\"diagnostics\"", "\"email\"", "\"id\"",        "\"schema\"",
                           "\"system\"",      "\"title\"", "\"type\""};
    qsizetype last = -1;
    for (const QString& key : keys) {
        // A line feed and exactly two spaces before the quote match the outer level alone, since
        // nested members are indented further. That keeps the "appVersion" or "options" inside
        // other objects out of the search.
        const qsizetype at = preview.indexOf(QStringLiteral("\n  ") + key);
        // Each key has to come after the one before it; a missing key gives -1 and fails as well.
        EXPECT_GT(at, last) << key.toStdString();
        last = at;
    }
    // Two spaces per level: the frames lie inside diagnostics, crash and frames, which makes
    // eight.
    EXPECT_NE(preview.indexOf(QStringLiteral("\"frames\": [\n        \"halvorin  +0x10\",")), -1);
}

TEST(FeedbackPayload, BothFormsReadBackAsTheSameNote) {
    // The null bundle id of bare() comes back as an empty string, which Qt treats as equal.
    for (const FeedbackPayload& p : {bare(), full()}) {
        EXPECT_EQ(FeedbackPayload::fromJson(p.requestJson()), p);
        EXPECT_EQ(FeedbackPayload::fromJson(p.previewJson().toUtf8()), p);
    }
    // An array is no note, and neither is an object without the required members; both give an
    // empty result.
    EXPECT_FALSE(FeedbackPayload::fromJson("[]"));
    EXPECT_FALSE(FeedbackPayload::fromJson(R"({"schema":1})"));
}
