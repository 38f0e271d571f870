// Where notes go: the key and endpoint rules, read afresh from the preferences and the build.
#include "FeedbackFixture.h"

#include <Vantrel/Feedback/FeedbackConfig.h>

#include <Desktop/UserDefaults.h>

#include <QFile>
#include <QSaveFile>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// These tests pin down how FeedbackConfig picks the feedback key, the endpoint and the build
// labels from a preferences store and a BuildInfo passed in on each call. Rows in the tables set
// one source, both or neither, and the later tests change a live store between reads to show that
// no earlier answer is kept. An endpoint needs both an accepted address and a key, so a test must
// supply the two together. The path is declared before the defaults because members are built in
// that order and the defaults open that path.
struct Store {
    QString path = feedbackfixture::freshFolder("config") + QStringLiteral("/settings.json");
    desktop::UserDefaults defaults{path};
};

} // namespace

TEST(FeedbackConfig, KeyComesFromThePreferenceWheneverItExists) {
    struct Case {
        const char* label;
        // A QVariant, so a row can store something that is not a string; nullopt means the
        // preference is never set, which differs from an empty one.
        std::optional<QVariant> stored;
        std::optional<QString> built;
        std::optional<QString> key;
    };
    const std::vector<Case> cases{
        {"build only", std::nullopt, QStringLiteral("b"), QStringLiteral("b")},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
        {"preference wins", QVariant(QStringLiteral("k")), QStringLiteral("b"), QStringLiteral("k")},
        {"empty preference hides the build's", QVariant(QString()), QStringLiteral("b"), std::nullopt},
        {"not trimmed", QVariant(QStringLiteral(" k ")), std::nullopt, QStringLiteral(" k ")},
        {"not a string", QVariant(5), QStringLiteral("b"), std::nullopt},
        {"empty build key", std::nullopt, QString(), std::nullopt},
        {"a line break would forge a header", QVariant(QStringLiteral("k\r\nX-Other: 1")), std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A new store for each row, so a key set by one row cannot answer for the next.
        Store store;
        // Skipping the call keeps the preference absent: with "b" in the build, absent gives "b",
        // while a stored empty string or 5 gives no key.
        if (c.stored)
            store.defaults.set(QString::fromLatin1(FeedbackConfig::keyDefault), *c.stored);
        BuildInfo info;
        info.feedbackKey = c.built;
        EXPECT_EQ(FeedbackConfig::appKey(store.defaults, info), c.key) << c.label;
    }
}

TEST(FeedbackConfig, EndpointNeedsAKeyAndHttpsOrTheLiteralLoopbackHost) {
    struct Case {
        std::optional<QString> stored; // FeedbackURL
        std::optional<QString> built;  // the build's address
        bool key;
        bool endpoint;
    };
    const QString https = QStringLiteral("https://feedback.example/notes");
    const std::vector<Case> cases{
        {https, std::nullopt, true, true},
        {https, std::nullopt, false, false},
        {std::nullopt, https, true, true},
        {std::nullopt, std::nullopt, true, false},
        {QStringLiteral(" \thttps://feedback.example/notes \t"), std::nullopt, true, true},
        {QStringLiteral("https://feedback.example/notes\n"), std::nullopt, true, false},
        {QStringLiteral("   "), https, true, false},
        {QString(), https, true, false},
        {QStringLiteral("HTTPS://feedback.example/"), std::nullopt, true, false},
        {QStringLiteral("https:feedback"), std::nullopt, true, true},
        {QStringLiteral("http://feedback.example/notes"), std::nullopt, true, false},
        {QStringLiteral("http://localhost/notes"), std::nullopt, true, true},
        {QStringLiteral("http://localhost:8080/notes"), std::nullopt, true, true},
        {QStringLiteral("http://127.0.0.1:9/x"), std::nullopt, true, true},
        {QStringLiteral("http://me@localhost/x"), std::nullopt, true, true},
        {QStringLiteral("ftp://127.0.0.1/"), std::nullopt, true, true},
        {QStringLiteral("http://LOCALHOST/"), std::nullopt, true, false},
        {QStringLiteral("http://127.1/"), std::nullopt, true, false},
        {QStringLiteral("http://localhost.feedback.example/"), std::nullopt, true, false},
        {QStringLiteral("http://[::1]/"), std::nullopt, true, false},
        {QStringLiteral("http:///notes"), std::nullopt, true, false},
        {QStringLiteral("https://feed back.example/"), std::nullopt, true, false},
        {QStringLiteral("localhost"), std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        Store store;
        if (c.stored)
            store.defaults.set(QString::fromLatin1(FeedbackConfig::urlDefault), *c.stored);
        BuildInfo info;
        info.feedbackURL = c.built;
        // The key comes from the build, leaving the address as the only preference a row sets.
        if (c.key)
            info.feedbackKey = QStringLiteral("k");
        const auto endpoint = FeedbackConfig::endpoint(store.defaults, info);
        EXPECT_EQ(endpoint.has_value(), c.endpoint)
            << c.stored.value_or(QStringLiteral("<none>")).toStdString() << " / "
            << c.built.value_or(QStringLiteral("<none>")).toStdString();
        // Presence alone is compared above; here a stored address must also come back without its
        // padding.
        if (endpoint && c.stored) {
            EXPECT_EQ(*endpoint, QUrl(c.stored->trimmed()));
        }
    }
}

TEST(FeedbackConfig, ChangesTakeEffectAtTheNextRead) {
    Store store;
    BuildInfo info;
    EXPECT_FALSE(FeedbackConfig::endpoint(store.defaults, info));
    store.defaults.set(QString::fromLatin1(FeedbackConfig::keyDefault), QStringLiteral("k"));
    store.defaults.set(QString::fromLatin1(FeedbackConfig::urlDefault), QStringLiteral("http://localhost/"));
    EXPECT_TRUE(FeedbackConfig::endpoint(store.defaults, info));
    // The address stays stored, so losing the key alone must turn the endpoint off.
    store.defaults.remove(QString::fromLatin1(FeedbackConfig::keyDefault));
    EXPECT_FALSE(FeedbackConfig::endpoint(store.defaults, info));
}

TEST(FeedbackConfig, BuildValuesFallBackToDevAndZero) {
    const BuildInfo none;
    EXPECT_EQ(FeedbackConfig::version(none), QStringLiteral("dev"));
    EXPECT_EQ(FeedbackConfig::build(none), QStringLiteral("0"));
    // There is no placeholder for this one; the comparison accepts a null or an empty string.
    EXPECT_EQ(FeedbackConfig::bundleId(none), QString());
    BuildInfo some;
    some.version = QStringLiteral("1.2");
    some.build = QStringLiteral("42");
    some.applicationId = QStringLiteral("app.example");
    EXPECT_EQ(FeedbackConfig::version(some), QStringLiteral("1.2"));
    EXPECT_EQ(FeedbackConfig::build(some), QStringLiteral("42"));
    EXPECT_EQ(FeedbackConfig::bundleId(some), QStringLiteral("app.example"));
}

// A website address and key added to the preferences file by another program while Halvorin runs are used
// by the next note, without a restart.
TEST(FeedbackConfig, AWebsiteAddedWhileRunningIsUsed) {
    Store store;
    // An unrelated entry gives the flushed file an object to extend.
    store.defaults.set(QStringLiteral("vantrel.readout"), 1);
    ASSERT_TRUE(store.defaults.flush());
    // Reading before the edit means values remembered from this call would fail the checks at the
    // end.
    ASSERT_EQ(FeedbackConfig::endpoint(store.defaults, BuildInfo{}), std::nullopt);

    QFile current(store.path);
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    QByteArray text = current.readAll();
    // The inserted text ends in a comma, so it needs the entry already there to stay valid JSON:
    // {"a":1} becomes {"FeedbackURL": …, "FeedbackKey": "k","a":1}. Every brace is replaced, so
    // the file must hold just one object.
    text.replace("{", R"({"FeedbackURL": "https://notes.example/in", "FeedbackKey": "k",)");
    QSaveFile edited(store.path);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write(text);
    // QSaveFile puts the new file in place only at commit, replacing the old one whole.
    ASSERT_TRUE(edited.commit());

    // The same store is asked with an empty BuildInfo, so both values can only come from the
    // edited file.
    EXPECT_EQ(FeedbackConfig::endpoint(store.defaults, BuildInfo{}),
              QUrl(QStringLiteral("https://notes.example/in")));
    EXPECT_EQ(FeedbackConfig::appKey(store.defaults, BuildInfo{}), QStringLiteral("k"));
}
