// The form's rules without its widgets: when Send is on, and the note a draft makes.
#include <Vantrel/Feedback/FeedbackDraft.h>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Supplies fixed facts about the program, the system and the time, so that the notes built from a
// draft can be compared exactly. The tests fill in a FeedbackDraft as the form would, ask it
// whether Send is on, and turn it into a FeedbackPayload. Trimming, length limits and the choice
// of what goes along are checked on that payload, and the last test checks what startAnother keeps
// for the next note.
FeedbackDraft::Facts facts() {
    FeedbackDraft::Facts f;
    f.app.version = QStringLiteral("0.1");
    f.system = [] { return FeedbackPayload::System{"6.1.0", "PC", "x86_64", 8, "en_US", "en"}; };
    f.diagnosticsLine = [] { return QStringLiteral("size=fit"); };
    f.now = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    return f;
}

// Has no frames; the tests ask merely whether a crash is attached.
const FeedbackPayload::Crash crash{"2025-01-01T00:00:00Z", "0.1", "SIGSEGV", {}};

} // namespace

TEST(FeedbackDraft, SendNeedsATitleAndFiveCharactersOfDetails) {
    struct Case {
        QString title;
        QString details;
        bool sending;
        bool enabled;
    };
    // Send is off while a note is being sent. Otherwise the title needs something besides white
    // space, and the details need five characters after trimming, so "  \n 1234 \n\t" fails with
    // four. Characters are counted as a reader sees them: four bug emoji and an "x" are five,
    // though they take nine code units.
    const std::vector<Case> cases{
        {"T", "12345", false, true},
        {"T", "12345", true, false},
        {"   \t", "12345", false, false},
        {"\n", "12345", false, false},
        {"T", "1234", false, false},
        {"T", "  \n 1234 \n\t", false, false},
        {"T", "\n 12345 \n", false, true},
        {"T", QStringLiteral("e\u0301e\u0301e\u0301e\u0301"), false,
         false}, // four characters, eight code units
        {"T", QStringLiteral("\U0001F41E\U0001F41E\U0001F41E\U0001F41Ex"), false, true},
    };
    for (const Case& c : cases) {
        FeedbackDraft d;
        d.title = c.title;
        d.details = c.details;
        EXPECT_EQ(d.canSend(c.sending), c.enabled)
            << c.title.toStdString() << " / " << c.details.toStdString();
    }
}

TEST(FeedbackDraft, NoteIsTrimmedAndCutByCharacters) {
    FeedbackDraft d;
    d.reportId = QStringLiteral("id-1");
    // After trimming there are 199 letters, one accented e and "zzz". The limit is 200 characters,
    // and the accented e is the last that fits; it is two code units, so the title comes out 201
    // units long and the accent is not torn off.
    d.title = QStringLiteral("\n  ") + QString(199, u'a') + QStringLiteral("e\u0301zzz \n");
    d.details = QStringLiteral("  body\n\n");
    d.email = QStringLiteral(" \tme@example.org \t");
    const FeedbackPayload p = d.payload(facts());
    EXPECT_EQ(p.schema, 1);
    EXPECT_EQ(p.id, QStringLiteral("id-1"));
    EXPECT_EQ(p.title, QString(199, u'a') + QStringLiteral("e\u0301"));
    EXPECT_EQ(p.description, QStringLiteral("body"));
    EXPECT_EQ(p.email, QStringLiteral("me@example.org"));
    // The 678 milliseconds of the given time are dropped.
    EXPECT_EQ(p.createdAt, QStringLiteral("2025-01-02T03:04:05Z"));
    EXPECT_EQ(p.app.name, QStringLiteral("Halvorin"));
    EXPECT_FALSE(p.area);

    // An email of nothing but spaces is left out of the note rather than sent empty.
    d.email = QStringLiteral("   ");
    // Five characters over the limit of 20000, so the end is cut off.
    d.details = QString(20005, u'x');
    d.area = QStringLiteral("new");
    const FeedbackPayload q = d.payload(facts());
    EXPECT_FALSE(q.email);
    EXPECT_EQ(q.description.size(), 20000);
    EXPECT_EQ(q.area, QStringLiteral("new"));
}

TEST(FeedbackDraft, OptionsDecideWhatGoesAlong) {
    struct Case {
        FeedbackKind kind;
        bool includeSystem;
        bool includeCrash;
        bool hasCrash;
        bool system;
        bool crashSent;
    };
    // The crash travels inside the diagnostics, and those depend on includeSystem; without it the
    // crash stays behind even when includeCrash is on, as in the third case. A feature request
    // leaves the crash out whatever the options say.
    const std::vector<Case> cases{
        {FeedbackKind::bug, true, true, true, true, true},
        {FeedbackKind::bug, true, false, true, true, false},
        {FeedbackKind::bug, false, true, true, false, false},
        {FeedbackKind::bug, true, true, false, true, false},
        {FeedbackKind::feature, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        FeedbackDraft d;
        d.kind = c.kind;
        d.includeSystem = c.includeSystem;
        d.includeCrash = c.includeCrash;
        if (c.hasCrash)
            d.crash = crash;
        const FeedbackPayload p = d.payload(facts());
        EXPECT_EQ(p.type, c.kind);
        EXPECT_EQ(p.system.has_value(), c.system);
        EXPECT_EQ(p.diagnostics.has_value(), c.system);
        if (p.diagnostics) {
            EXPECT_EQ(p.diagnostics->options, QStringLiteral("size=fit"));
            EXPECT_EQ(p.diagnostics->crash.has_value(), c.crashSent);
        }
    }
}

TEST(FeedbackDraft, AnotherNoteKeepsTheChoicesAndGetsANewId) {
    FeedbackDraft d;
    d.title = QStringLiteral("t");
    d.details = QStringLiteral("details");
    d.email = QStringLiteral("me@example.org");
    d.area = QStringLiteral("pull");
    d.includeSystem = false;
    d.crash = crash;
    const QString first = d.reportId;
    // The id is a UUID in lower case without braces: 32 hex digits and 4 hyphens make 36.
    EXPECT_EQ(first, first.toLower());
    EXPECT_EQ(first.size(), 36);
    // Title and details are emptied and a new id is made, so that the next note is not taken for
    // the first one; the email, the area, the options and the crash stay.
    d.startAnother();
    EXPECT_TRUE(d.title.isEmpty());
    EXPECT_TRUE(d.details.isEmpty());
    EXPECT_NE(d.reportId, first);
    EXPECT_EQ(d.email, QStringLiteral("me@example.org"));
    EXPECT_EQ(d.area, QStringLiteral("pull"));
    EXPECT_FALSE(d.includeSystem);
    EXPECT_TRUE(d.crash);
}
