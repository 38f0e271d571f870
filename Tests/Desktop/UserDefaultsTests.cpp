#include <Desktop/UserDefaults.h>

#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>

using namespace desktop;

namespace {

QString freshPath(const char* name) {
    static std::atomic<int> counter{0};
    const auto dir = testsupport::scratchDir() / ("defaults-" + std::to_string(++counter));
    return QString::fromStdString((dir / name).string());
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QJsonObject readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

TEST(UserDefaults, ValuesKeepTheirTypesAcrossARoundTrip) {
    const QString path = freshPath("settings.json");
    {
        UserDefaults defaults(path);
        defaults.set("flag", false);
        defaults.set("count", 30);
        defaults.set("text", QStringLiteral("30"));
        defaults.set("none", QVariantList{});
        defaults.set("one", QVariantList{QStringLiteral("cut")});
        defaults.set("apps", QVariantList{QVariantMap{{"name", "Player"}, {"path", "/x.desktop"}}});
        defaults.set("style", QVariantMap{{"mode", "single"}, {"sections", QVariantMap{}}});
        EXPECT_TRUE(defaults.lastWriteSucceeded());
    }
    // The file itself holds typed JSON.
    const QJsonObject file = readFile(path);
    EXPECT_TRUE(file.value("flag").isBool());
    EXPECT_TRUE(file.value("count").isDouble());
    EXPECT_TRUE(file.value("text").isString());
    EXPECT_TRUE(file.value("none").isArray());
    EXPECT_TRUE(file.value("one").isArray());

    UserDefaults again(path);
    EXPECT_EQ(again.value("flag")->typeId(), QMetaType::Bool);
    EXPECT_EQ(integerValue(*again.value("count")), 30);
    EXPECT_EQ(integerValue(*again.value("text")), std::nullopt);
    EXPECT_EQ(stringValue(*again.value("text")), QStringLiteral("30"));
    EXPECT_EQ(stringListValue(*again.value("none")), QStringList{});
    EXPECT_EQ(stringListValue(*again.value("one")), QStringList{"cut"});
    const QVariantList apps = again.value("apps")->toList();
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps[0].toMap().value("path").toString(), "/x.desktop");
    EXPECT_EQ(again.value("style")->typeId(), QMetaType::QVariantMap);
    EXPECT_FALSE(again.contains("missing"));
}

TEST(UserDefaults, RemoveDeletesOnlyThatKey) {
    const QString path = freshPath("settings.json");
    UserDefaults defaults(path);
    defaults.set("a", 1);
    defaults.set("b", 2);
    defaults.remove("a");
    EXPECT_FALSE(defaults.contains("a"));
    const QJsonObject file = readFile(path);
    EXPECT_FALSE(file.contains("a"));
    EXPECT_EQ(file.value("b").toInt(), 2);
}

TEST(UserDefaults, UnreadableFilesReadAsEmptyAndAreReplacedOnWrite) {
    const char* contents[] = {"", "not json", "[1, 2]", "{\"a\": ", "\"text\""};
    for (const char* content : contents) {
        const QString path = freshPath("settings.json");
        writeFile(path, content);
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains("a")) << content;
        defaults.set("b", true);
        EXPECT_TRUE(defaults.lastWriteSucceeded()) << content;
        EXPECT_EQ(readFile(path).value("b"), QJsonValue(true)) << content;
    }
}

TEST(UserDefaults, NullCountsAsMissingAndNumbersStayApart) {
    const QString path = freshPath("settings.json");
    writeFile(path, R"({"n": null, "whole": 2, "half": 1.5, "big": 3.0, "truth": true, "s": "2"})");
    UserDefaults defaults(path);
    EXPECT_FALSE(defaults.contains("n"));
    EXPECT_EQ(integerValue(*defaults.value("whole")), 2);
    EXPECT_EQ(integerValue(*defaults.value("big")), 3);
    EXPECT_EQ(integerValue(*defaults.value("half")), std::nullopt);
    EXPECT_EQ(integerValue(*defaults.value("truth")), std::nullopt);
    EXPECT_EQ(integerValue(*defaults.value("s")), std::nullopt);
    EXPECT_EQ(stringListValue(QVariantList{"a", 1}), std::nullopt);
    EXPECT_EQ(stringListValue(QStringLiteral("a")), std::nullopt);
}

TEST(UserDefaults, TwoStoresOnOneFileKeepEachOthersKeys) {
    const QString path = freshPath("settings.json");
    UserDefaults first(path);
    UserDefaults second(path);
    first.set("vantrel.readout", 1);
    second.set("vantrel.colors", QVariantMap{{"mode", "rainbow"}});
    first.set("vantrel.loopOnOpen", true);
    const QJsonObject file = readFile(path);
    EXPECT_EQ(file.value("vantrel.readout").toInt(), 1);
    EXPECT_TRUE(file.value("vantrel.colors").isObject());
    EXPECT_TRUE(file.value("vantrel.loopOnOpen").toBool());
}

TEST(UserDefaults, AnUnwritableFolderKeepsValuesInMemory) {
    // A regular file where the folder should be: no one, root included, can create the store there.
    const QString blocker = freshPath("blocker");
    writeFile(blocker, "x");
    UserDefaults defaults(blocker + "/halvorin/settings.json");
    defaults.set("vantrel.readout", 2);
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    EXPECT_EQ(integerValue(*defaults.value("vantrel.readout")), 2);
}

TEST(UserDefaults, StandardFileIsInTheConfigFolder) {
    EXPECT_TRUE(UserDefaults::standardFilePath().endsWith("/halvorin/settings.json"));
}
