// Facts about this computer, and the summary of our newest crash report.
#include "FeedbackFixture.h"

#include <Vantrel/Feedback/Diagnostics.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantrel;
using feedbackfixture::freshFolder;
using feedbackfixture::writeFile;

// Checks the facts gathered about the machine, then how the text of a crash report becomes a short
// summary, then how one report is chosen from a folder. The summary tests hand text straight to
// Diagnostics::summarize with a fixed modification time, while the folder tests write real files
// with set ages and go through Diagnostics::latestCrash. In the folder tests the version in the
// header serves as a label that tells which file was picked.
TEST(Diagnostics, SystemPieces) {
    // The result has three numeric parts: whatever follows the third is dropped, and missing parts
    // become 0, so "5.15" gives "5.15.0" and an empty string "0.0.0".
    EXPECT_EQ(Diagnostics::kernelVersion(QStringLiteral("6.1.0-18-amd64")), QStringLiteral("6.1.0"));
    EXPECT_EQ(Diagnostics::kernelVersion(QStringLiteral("5.15")), QStringLiteral("5.15.0"));
    EXPECT_EQ(Diagnostics::kernelVersion(QStringLiteral("6.8.12+rpt-rpi-v8")), QStringLiteral("6.8.12"));
    EXPECT_EQ(Diagnostics::kernelVersion(QString()), QStringLiteral("0.0.0"));

    // Bytes are divided by 1024³ and rounded to the nearest whole number: 17179869184 is exactly
    // 16, 12.5 goes up to 13 and 23.54 to 24.
    EXPECT_EQ(Diagnostics::memoryGB(17179869184ull), 16);
    EXPECT_EQ(Diagnostics::memoryGB(quint64(12.5 * 1073741824.0)), 13);
    EXPECT_EQ(Diagnostics::memoryGB(quint64(23.54 * 1073741824.0)), 24);
    EXPECT_EQ(Diagnostics::memoryGB(0), 0);

    EXPECT_EQ(Diagnostics::firstLanguage({}), QString());
    // "C" is a locale without a language, so it counts as none.
    EXPECT_EQ(Diagnostics::firstLanguage({QStringLiteral("C")}), QString());
    EXPECT_EQ(Diagnostics::firstLanguage({QStringLiteral("fr"), QStringLiteral("de")}), QStringLiteral("fr"));

    const FeedbackPayload::System s = Diagnostics::system();
    EXPECT_EQ(s.arch, QStringLiteral("x86_64"));
    EXPECT_GT(s.memoryGB, 0);
    // Two dots mean a version of three parts, the form kernelVersion gives.
    EXPECT_EQ(s.macos.count(u'.'), 2);
}

TEST(Diagnostics, MachineModelFromFirmwareThenDeviceTree) {
    const QString root = freshFolder("root");
    EXPECT_EQ(Diagnostics::machineModel(root), QString());
    QDir(root).mkpath(QStringLiteral("proc/device-tree"));
    // The length is given by hand so that the zero byte gets into the file. The model ends at that
    // zero, "junk" is dropped, and the byte 0xFF, which is not valid UTF-8, turns into U+FFFD.
    writeFile(root + QStringLiteral("/proc/device-tree/model"), QByteArray("Board \xFF 4\0junk", 15));
    EXPECT_EQ(Diagnostics::machineModel(root), QStringLiteral("Board \uFFFD 4"));
    QDir(root).mkpath(QStringLiteral("sys/devices/virtual/dmi/id"));
    // The device-tree file is still there, so this shows that the firmware's name wins; its line
    // feed is trimmed off.
    writeFile(root + QStringLiteral("/sys/devices/virtual/dmi/id/product_name"), "Standard PC (Q35)\n");
    EXPECT_EQ(Diagnostics::machineModel(root), QStringLiteral("Standard PC (Q35)"));
}

namespace {

// The 890 milliseconds are there to be lost: the summary's time stops at whole seconds.
const QDateTime modified = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);

// A report is two JSON objects, a header and a body, parted by a single line feed.
QByteArray report(const QByteArray& body, const QByteArray& header = R"({"app_version":"1.4"})") {
    return header + "\n" + body;
}

std::optional<FeedbackPayload::Crash> summary(const QByteArray& text) {
    return Diagnostics::summarize(text, modified);
}

} // namespace

TEST(Diagnostics, ExceptionLine) {
    struct Case {
        QByteArray body;
        QString line;
    };
    // Type, signal and indicator are joined by " · ", and the message follows after " — ". A part
    // that is missing or not a string is left out together with its separator, but an empty string
    // still counts as a part: type "T" with signal "" gives "T · ".
    const std::vector<Case> cases{
        {R"({"exception":{"type":"EXC_BAD_ACCESS","signal":"SIGSEGV","message":"at 0x0"},)"
         R"("termination":{"indicator":"Segmentation fault: 11"}})",
         QStringLiteral("EXC_BAD_ACCESS · SIGSEGV · Segmentation fault: 11 — at 0x0")},
        {"{}", QString()},
        {R"({"exception":{"message":"only"}})", QStringLiteral(" — only")},
        {R"({"exception":{"type":"","signal":5},"termination":"no"})", QString()},
        {R"({"exception":{"type":"T","signal":""}})", QStringLiteral("T · ")},
        {R"({"exception":[1],"termination":{"indicator":"I"}})", QStringLiteral("I")},
    };
    for (const Case& c : cases) {
        const auto crash = summary(report(c.body));
        ASSERT_TRUE(crash) << c.body.toStdString();
        EXPECT_EQ(crash->exception, c.line) << c.body.toStdString();
    }
}

TEST(Diagnostics, FrameLines) {
    // Index 2 has no name and index 3 has a number for one, so frames that point at them show "?",
    // as do those with an index outside 0 to 4.
    const QByteArray images =
        R"("usedImages":[{"name":"Halvorin"},{"name":"libc"},{},{"name":7},{"name":"x"}])";
    struct Case {
        QByteArray rest;
        QList<QString> frames;
    };
    // A line is the image name, two spaces and the symbol, then the last part of the source path
    // with the line number if there is one. With no symbol the spaces remain: "libc", two spaces,
    // nothing, two spaces, "(dir:3)". A faultingThread that is absent or not a number means thread
    // 0, one out of range gives no frames, and a single frame that is not an object empties the
    // whole list.
    const std::vector<Case> cases{
        {R"("threads":[{"frames":[{"imageIndex":0,"symbol":"run","sourceFile":"/build/src/reader","sourceLine":42},)"
         R"({"imageIndex":0,"symbol":"run","sourceFile":"/build/src/reader"},{"imageIndex":5,"symbol":"main"},)"
         R"({"imageIndex":-1},{"imageIndex":2,"symbol":"s"},{"imageIndex":3},{"imageIndex":"1","symbol":"t"},)"
         R"({"imageIndex":1,"sourceFile":"dir/","sourceLine":3}]}])",
         {"Halvorin  run  (reader:42)", "Halvorin  run", "?  main", "?  ", "?  s", "?  ", "?  t",
          "libc    (dir:3)"}},
        {R"("faultingThread":1,"threads":[{"frames":[{"imageIndex":1}]},{"frames":[{"imageIndex":0}]}])",
         {"Halvorin  "}},
        {R"("faultingThread":2,"threads":[{"frames":[]},{"frames":[]}])", {}},
        {R"("faultingThread":-1,"threads":[{"frames":[{"imageIndex":0}]}])", {}},
        {R"("faultingThread":"1","threads":[{"frames":[{"imageIndex":0}]},{"frames":[]}])", {"Halvorin  "}},
        {R"("threads":[{"frames":[{"imageIndex":0}, 3]}])", {}},
        {R"("threads":[{"frames":{}}])", {}},
        {R"("threads":[1])", {}},
    };
    for (const Case& c : cases) {
        const auto crash = summary(report("{" + images + "," + c.rest + "}"));
        ASSERT_TRUE(crash) << c.rest.toStdString();
        EXPECT_EQ(crash->frames, c.frames) << c.rest.toStdString();
    }
    // Without a usedImages list no frame is shown, yet the report still counts as a crash.
    const auto noImages = summary(report(R"({"threads":[{"frames":[{"imageIndex":0}]}]})"));
    ASSERT_TRUE(noImages);
    EXPECT_TRUE(noImages->frames.isEmpty());

    // A hundred frames, f0 to f99, go in; the first 40 are kept, so the last one shown is f39.
    QByteArray many = R"({"usedImages":[{"name":"a"}],"threads":[{"frames":[)";
    for (int i = 0; i < 100; ++i)
        many += QByteArray(i ? "," : "") + R"({"imageIndex":0,"symbol":"f)" + QByteArray::number(i) + "\"}";
    const auto capped = summary(report(many + "]}]}"));
    ASSERT_TRUE(capped);
    ASSERT_EQ(capped->frames.size(), 40);
    EXPECT_EQ(capped->frames.last(), QStringLiteral("a  f39"));
}

TEST(Diagnostics, ReportsThatGiveNothing) {
    // Each text breaks one demand of the format: a lone line feed between the parts, an object on
    // both sides of it, complete JSON, valid UTF-8 and bounded nesting.
    const std::vector<QByteArray> reports{
        "{\"app_version\":\"1\"}\r\n{}\r\n", // every line feed belongs to a carriage return
        R"({"app_version":"1"} {})",         // no line feed at all
        "[1]\n{}",                           // header not an object
        "{}\n[]",                            // body not an object
        "{}\n{\"exception\":",               // body cut short
        "{\"app_version\":\"\xC3\"}\n{}",    // not UTF-8
        QByteArray(100000, '[') + "\n{}",    // hostile nesting
        "{}\n" + QByteArray(200000, '{'),    // hostile nesting in the body
    };
    for (const QByteArray& text : reports)
        EXPECT_FALSE(summary(text)) << text.left(40).toStdString();

    // The line feed after the carriage return does not part header from body, so the split falls
    // at the second one and leaves two objects in the header.
    const auto mixed = summary("{}\r\n{}\n{}");
    EXPECT_FALSE(mixed) << "header '{}\\r\\n{}' is not one object";
    // A version that is not a string does not spoil the report; it is shown as "?". The carriage
    // return and line feed after the body are plain white space to JSON.
    const auto later = summary("{\"app_version\":5}\n{}\r\n");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->appVersion, QStringLiteral("?"));
    EXPECT_EQ(later->time, QStringLiteral("2025-03-04T05:06:07Z"));
    EXPECT_EQ(summary(report("{}"))->appVersion, QStringLiteral("1.4"));
}

namespace {

// Gives the file an age counted back from now; a negative age puts it in the future.
void place(const QString& folder, const QString& name, const QByteArray& text, qint64 ageSeconds,
           const QDateTime& now) {
    const QString path = folder + u'/' + name;
    writeFile(path, text);
    QFile file(path);
    // The time is set after the text is written, because writing would move it to the present
    // again. ReadWrite opens the file without emptying it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

QByteArray versioned(const char* version) {
    return QByteArray(R"({"app_version":")") + version + "\"}\n{}";
}

} // namespace

TEST(Diagnostics, LatestCrashPicksTheNewestRecentReportOfOurs) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 day = 86400;
    // A folder that does not exist is treated like an empty one: no crash and no error.
    EXPECT_FALSE(Diagnostics::latestCrash(freshFolder("none") + QStringLiteral("/missing"), now));
    EXPECT_FALSE(Diagnostics::latestCrash(freshFolder("empty"), now));

    const QString folder = freshFolder("reports");
    // Past the limit of 14 days, so this one is out whatever else lies in the folder.
    place(folder, QStringLiteral("Halvorin-old.ips"), versioned("15 days"), 15 * day, now);
    place(folder, QStringLiteral("Halvorin-13.ips"), versioned("13 days"), 13 * day, now);
    // This file and the next three are a minute old, far newer than the 13-day one, so they would
    // win if their names were accepted. A name has to start with "Halvorin-" and end in ".ips", in
    // exactly that case.
    place(folder, QStringLiteral("Other-new.ips"), versioned("other"), 60, now);
    place(folder, QStringLiteral("Halvorin-caps.IPS"), versioned("caps"), 60, now);
    place(folder, QStringLiteral("halvorin-lower.ips"), versioned("lower"), 60, now);
    place(folder, QStringLiteral("Halvorin-text.ips.txt"), versioned("txt"), 60, now);
    auto crash = Diagnostics::latestCrash(folder, now);
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->appVersion, QStringLiteral("13 days"));
    // The crash time is the file's modification time, as the report text holds none.
    EXPECT_EQ(crash->time, now.addSecs(-13 * day).toString(Qt::ISODate));

    // An age of exactly 14 days is already too old; the limit itself is not included.
    place(folder, QStringLiteral("Halvorin-just-too-old.ips"), versioned("edge"), 14 * day, now);
    // A time ahead of the clock is no reason to refuse a report, so this one, an hour ahead,
    // becomes the newest.
    place(folder, QStringLiteral("Halvorin-future.ips"), versioned("future"), -3600, now);
    crash = Diagnostics::latestCrash(folder, now);
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->appVersion, QStringLiteral("future"));

    // The newest one decides, even when it cannot be read.
    place(folder, QStringLiteral(".Halvorin-hidden.ips"), versioned("hidden"), -7200, now);
    // The hidden file is an hour newer still, but its name starts with a dot, so it does not
    // count.
    EXPECT_EQ(Diagnostics::latestCrash(folder, now)->appVersion, QStringLiteral("future"));
    place(folder, QStringLiteral("Halvorin-newest.ips"), "not json\n{}", -7200, now);
    EXPECT_FALSE(Diagnostics::latestCrash(folder, now));
}

// A report a full disk cut short can never be read: the reader removes it, so it neither stays for good nor
// hides the older reports behind it. A readable one stays.
TEST(Diagnostics, LatestCrashRemovesAReportItCannotRead) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray longBody = R"({"app_version":"1.4"})"
                          "\n"
                          R"({"exception":{"type":"SEGV_MAPERR"},"threads":[{"frames":[)";
    // Grows the text well past 4096 bytes, so that the cut below falls inside the list of frames
    // and leaves brackets open.
    while (longBody.size() < 8192)
        longBody += R"({"imageIndex":0,"symbol":"+0x1a2b3"},)";
    const struct {
        const char* name;
        QByteArray text;
    } unreadable[] = {
        {"empty", ""},
        {"cut at 4 KiB", longBody.left(4096)},
        {"cut in the header", R"({"app_vers)"},
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.name);
        const QString folder = freshFolder("unreadable");
        place(folder, QStringLiteral("Halvorin-older.ips"), versioned("older"), 3600, now);
        place(folder, QStringLiteral("Halvorin-newer.ips"), c.text, 60, now);
        // The first call finds the broken report, removes it and returns nothing; the older report
        // comes up on the second call.
        EXPECT_FALSE(Diagnostics::latestCrash(folder, now)) << "the newest one still decides";
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Halvorin-newer.ips")));
        const auto crash = Diagnostics::latestCrash(folder, now);
        ASSERT_TRUE(crash);
        EXPECT_EQ(crash->appVersion, QStringLiteral("older"));
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Halvorin-older.ips"))) << "a readable one stays";
    }
}

TEST(Diagnostics, LatestCrashNeverWaitsOnOrSwallowsAnOddFile) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString pipeFolder = freshFolder("pipe");
    place(pipeFolder, QStringLiteral("Halvorin-a.ips"), versioned("older"), 3600, now);
    // Opening a pipe for reading waits until somebody writes to it, and nobody does here, so a
    // reader that simply opened the file would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipeFolder + QStringLiteral("/Halvorin-b.ips")).constData(), 0600),
              0);
    // The pipe is newer than the hour-old report and decides the result, but it stays in place
    // because it is not a regular file.
    EXPECT_FALSE(Diagnostics::latestCrash(pipeFolder, now.addSecs(60)));
    EXPECT_TRUE(QFileInfo::exists(pipeFolder + QStringLiteral("/Halvorin-b.ips"))) << "not ours to remove";

    const QString hugeFolder = freshFolder("huge");
    QByteArray huge = versioned("huge");
    // Spaces after the body keep the JSON valid, so the size alone, just over largestReport, makes
    // the reader refuse it.
    huge.append(QByteArray(Diagnostics::largestReport, ' '));
    place(hugeFolder, QStringLiteral("Halvorin-huge.ips"), huge, 0, now);
    EXPECT_FALSE(Diagnostics::latestCrash(hugeFolder, now));
}
