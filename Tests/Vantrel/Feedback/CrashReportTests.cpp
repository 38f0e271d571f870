// A program that dies of each fatal signal leaves a report that the reader accepts.
#include "FeedbackFixture.h"

#include <Vantrel/Feedback/CrashReports.h>
#include <Vantrel/Feedback/Diagnostics.h>
#include <Vantrel/Feedback/FeedbackConfig.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace vantrel;

#ifndef CRASH_CHILD
#error "CRASH_CHILD names the program that crashes"
#endif

// Runs a separate program once for each way of dying, then checks both how the process ended and
// what it left on disk. The child gets a folder and a way to die, writes its report there, and the
// parent reads the file back through Diagnostics::latestCrash, so writer and reader are tested
// together. The last test covers how the report folder is derived from the environment.
TEST(CrashReports, EachFatalSignalLeavesAReadableReport) {
    struct Case {
        const char* how;
        int signal;
        const char* exception;
    };
    // The first five cases send themselves a signal through raise or abort, hence SI_TKILL. The
    // "fault" case writes to address 16, so its line has SEGV_MAPERR and ends with 0x10.
    const std::vector<Case> cases{
        {"SIGSEGV", SIGSEGV, "SI_TKILL · SIGSEGV · Segmentation fault: 11"},
        {"SIGBUS", SIGBUS, "SI_TKILL · SIGBUS · Bus error: 7"},
        {"SIGILL", SIGILL, "SI_TKILL · SIGILL · Illegal instruction: 4"},
        {"SIGFPE", SIGFPE, "SI_TKILL · SIGFPE · Floating point exception: 8"},
        {"abort", SIGABRT, "SI_TKILL · SIGABRT · Aborted: 6"},
        {"fault", SIGSEGV, "SEGV_MAPERR · SIGSEGV · Segmentation fault: 11 — fault address 0x10"},
    };
    // Two shapes are accepted: a module name with an offset into it, or "?" with a bare address.
    const QRegularExpression frame(QStringLiteral("^(\\S+  \\+0x[0-9a-f]+|\\?  0x[0-9a-f]+)$"));
    for (const Case& c : cases) {
        // The same name is asked for on each round, and the count of exactly one report below
        // holds only if no earlier report is left there.
        const QString folder =
            feedbackfixture::freshFolder("crashes") + QStringLiteral("/state/DiagnosticReports");
        QProcess child;
        child.start(QStringLiteral(CRASH_CHILD), {folder, QString::fromLatin1(c.how)});
        ASSERT_TRUE(child.waitForFinished(30000)) << c.how;
        // A child that could not install the writer returns 2 and one that outlived die() returns
        // 3; both are normal exits and fail here.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit)
            << c.how << ": the process still dies of its signal";
        // For a process killed by a signal, QProcess on Unix gives the signal number as the exit
        // code.
        EXPECT_EQ(child.exitCode(), c.signal) << c.how;

        const QStringList reports = QDir(folder).entryList(QDir::Files);
        ASSERT_EQ(reports.size(), 1) << c.how;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Halvorin-\\d{4}-\\d\\d-\\d\\d-\\d{6}-\\d+\\.ips$"))
                        .match(reports.front())
                        .hasMatch())
            << reports.front().toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder + u'/' + reports.front()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        const auto crash = Diagnostics::latestCrash(folder, QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(crash) << c.how;
        EXPECT_EQ(crash->exception, QString::fromUtf8(c.exception));
        EXPECT_EQ(crash->appVersion, FeedbackConfig::version());
        ASSERT_FALSE(crash->frames.isEmpty());
        EXPECT_LE(crash->frames.size(), Diagnostics::framesShown);
        bool ownFrame = false;
        for (const QString& line : crash->frames) {
            EXPECT_TRUE(frame.match(line).hasMatch()) << line.toStdString();
            ownFrame = ownFrame || line.startsWith(QStringLiteral("FeedbackCrashChild  "));
        }
        EXPECT_TRUE(ownFrame) << c.how << ": the program's own frames are named after it";
    }
}

TEST(CrashReports, FolderFollowsTheStateHome) {
    // The environment belongs to the whole process, and the fixture has pointed this variable at a
    // scratch folder that later tests rely on.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/somewhere/state");
    EXPECT_EQ(CrashReports::folder(), QStringLiteral("/somewhere/state/Halvorin/DiagnosticReports"));
    // The XDG rules demand an absolute path, so a relative one is ignored and the default under
    // the home folder is used.
    qputenv("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(CrashReports::folder(),
              QDir::homePath() + QStringLiteral("/.local/state/Halvorin/DiagnosticReports"));
    qputenv("XDG_STATE_HOME", saved);
}
