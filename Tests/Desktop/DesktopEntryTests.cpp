/*
 * Checks how desktop entries are parsed, how their Exec lines become argument lists, how a chosen
 * program is started with a file, and how applications are named and listed. Parsing, splitting
 * and argument building run on tables of strings; the later tests write entries into a fresh
 * folder and run the code on them. The file has to reach the program as one argument of its own,
 * whatever characters its name holds.
 */
#include <Desktop/DesktopEntry.h>

#include "DesktopFixtures.h"
#include <TestSupport.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace desktop;

// Readable failures for the argument tables.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace desktopfixtures;

namespace {

// Fills the fields that Exec codes draw on: %c gives the name, %i the icon after --icon, and %k
// the file path.
DesktopEntry entryWithExec(const QString& exec) {
    DesktopEntry e;
    e.name = "Player";
    e.icon = "player";
    e.filePath = "/usr/share/applications/player.desktop";
    e.exec = exec;
    return e;
}

} // namespace

TEST(DesktopEntry, ParsesTheApplicationGroup) {
    const QByteArray text = R"(# comment
[Desktop Action New]
Name=Not this
Exec=wrong

[Desktop Entry]
Type=Application
Name=Movie Player
Name[de]=Filmspieler
Name[de_CH]=Filmli
Exec=player --name "My\\sPlayer" %U
TryExec=player
Icon=player
Path=/tmp
MimeType=video/mp4;video/quicktime;
NoDisplay=false
Terminal=true
Exec=ignored repeat
)";
    const auto entry = parseDesktopEntry(text, "/x/player.desktop", "en_US.UTF-8");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Movie Player");
    // The raw text holds two backslashes before the s. Unescaping makes them one, and the s stays
    // a letter instead of the pair becoming a space. The repeated Exec further down is ignored, as
    // the first one in the group wins.
    EXPECT_EQ(entry->exec, R"(player --name "My\sPlayer" %U)");
    EXPECT_EQ(entry->tryExec, "player");
    EXPECT_EQ(entry->workingDirectory, "/tmp");
    EXPECT_EQ(entry->mimeTypes, (QStringList{"video/mp4", "video/quicktime"}));
    EXPECT_FALSE(entry->noDisplay);
    EXPECT_TRUE(entry->terminal);
    EXPECT_EQ(entry->id, "player.desktop");

    struct Locale {
        const char* locale;
        const char* name;
    } locales[] = {{"de_DE.UTF-8", "Filmspieler"},
                   {"de_CH", "Filmli"},
                   {"de_CH.UTF-8@euro", "Filmli"},
                   {"fr_FR", "Movie Player"},
                   {"C", "Movie Player"}};
    // The closest name wins: de_DE has none of its own and falls back to Name[de], de_CH finds
    // Filmli even with an encoding and a modifier after it, and fr_FR ends at the plain Name.
    for (const auto& l : locales)
        EXPECT_EQ(parseDesktopEntry(text, {}, l.locale)->name.toStdString(), l.name) << l.locale;

    struct Bad {
        const char* what;
        const char* text;
    } bad[] = {
        {"a link", "[Desktop Entry]\nType=Link\nName=x\nURL=http://x\n"},
        {"no type", "[Desktop Entry]\nName=x\nExec=x\n"},
        {"no group", "Type=Application\nName=x\nExec=x\n"},
        {"other group only", "[Desktop Action x]\nType=Application\nName=x\nExec=x\n"},
        {"binary junk", "\x7f"
                        "ELF\x02\x01\x01\0\0\0"},
    };
    for (const auto& b : bad)
        EXPECT_FALSE(parseDesktopEntry(QByteArray(b.text, qstrlen(b.text)), {})) << b.what;
}

TEST(DesktopEntry, SplitsExecByItsQuotingRules) {
    struct Case {
        const char* exec;
        std::optional<QStringList> arguments;
    } cases[] = {
        {"player %f", QStringList{"player", "%f"}},
        {"  player   --new  ", QStringList{"player", "--new"}},
        {R"("/opt/My Player/bin" --flag)", QStringList{"/opt/My Player/bin", "--flag"}},
        {R"(sh -c "echo \"hi\" \$HOME \\ \`x\`")", QStringList{"sh", "-c", R"(echo "hi" $HOME \ `x`)"}},
        {R"(a "b"c d)", QStringList{"a", "bc", "d"}},
        {R"(a "")", QStringList{"a", ""}},
        {R"(player "unclosed)", std::nullopt},
        {"", QStringList{}},
    };
    // An unclosed quote gives nullopt, while an empty line gives an empty list. Quoted text joins
    // what touches it, so "b"c is the one argument bc, and an empty pair of quotes still makes an
    // argument.
    for (const auto& c : cases)
        EXPECT_EQ(splitExec(c.exec), c.arguments) << c.exec;
}

TEST(DesktopEntry, ArgumentsCarryTheFileAsOneArgument) {
    // A bare program name is replaced by its full path, so the expected lists begin with what
    // findExecutable gives; /bin/sh is a path already and stays as written.
    const QString sh = QStandardPaths::findExecutable("sh");
    const QString file = "/home/ann/Videos/Halvorin/a \"b\" $(rm -rf ~); `x` 'c'.mp4";
    const QString url = "file:///home/ann/Videos/Halvorin/a%20%22b%22%20$(rm%20-rf%20~);%20%60x%60%20'c'.mp4";
    struct Case {
        const char* exec;
        std::optional<QStringList> arguments;
    } cases[] = {
        {"sh %f", QStringList{sh, file}},
        {"sh %F", QStringList{sh, file}},
        {"sh --open %u", QStringList{sh, "--open", url}},
        {"sh %U --new-window", QStringList{sh, url, "--new-window"}},
        {"sh", QStringList{sh, file}},
        {"sh --play", QStringList{sh, "--play", file}},
        {"sh %i %c %k %%",
         QStringList{sh, "--icon", "player", "Player", "/usr/share/applications/player.desktop", "%", file}},
        {"sh --title=%c %d %D %n %N %v %m %f", QStringList{sh, "--title=Player", file}},
        {"/bin/sh %f", QStringList{"/bin/sh", file}},
        // The file never goes inside a longer argument, where a shell could read it as code.
        {R"(sh -c "cat %f")", std::nullopt},
        {"sh --file=%f", std::nullopt},
        {"sh %x", std::nullopt},
        {"sh 50%", std::nullopt},
        {"%f", std::nullopt},
        {"no-such-program-halvorin %f", std::nullopt},
        {"", std::nullopt},
        {R"("unclosed %f)", std::nullopt},
    };
    // A line without a file code gets the file appended. The codes %d, %D, %n, %N, %v and %m
    // vanish and %% becomes one percent sign, but an unknown code, a lone percent sign at the end
    // or a program that cannot be found refuses the whole line.
    for (const auto& c : cases)
        EXPECT_EQ(launchArguments(entryWithExec(c.exec), file), c.arguments) << c.exec;

    // A relative file is made absolute, so it cannot pass for an option.
    const auto relative = launchArguments(entryWithExec("sh %f"), "-rf");
    ASSERT_TRUE(relative);
    EXPECT_TRUE(QFileInfo(relative->at(1)).isAbsolute());
}

TEST(DesktopEntry, OpenWithStartsOnlyTheChosenProgram) {
    const QString folder = freshFolder("open");
    const QString record = folder + "/record.txt";
    // The chosen program writes down the arguments it was given, one per line.
    const QString program = writeText(
        folder + "/recorder", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$REC\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script finds its output path in the environment it inherits, so this has to be set
    // before openWith.
    qputenv("REC", QFile::encodeName(record));
    const QString entry =
        writeText(folder + "/recorder.desktop", "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" +
                                                    QFile::encodeName(program) + "\" --open %f\n");
    // Run through a shell, this name would make the files pwned and pwned2, which the checks
    // further down look for.
    const QString movie = folder + "/a; touch pwned $(touch pwned2).mp4";

    ASSERT_TRUE(openWith(entry, movie));
    QElapsedTimer timer;
    timer.start();
    // The shell creates the record before the first line is written, so the wait is for a size
    // above zero, not for existence. A new QFileInfo each round avoids a cached size, and the
    // pause after the loop leaves time for the remaining lines.
    while (!QFileInfo(record).size() && timer.elapsed() < 10000)
        QThread::msleep(20);
    QThread::msleep(50);
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "--open\n" + movie + "\n");
    EXPECT_FALSE(QFileInfo::exists(folder + "/pwned"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/pwned2"));
    EXPECT_FALSE(QFileInfo::exists("pwned"));

    EXPECT_FALSE(openWith(folder + "/missing.desktop", movie));
    // This entry has a name and a type, but its Exec holds a file code and no program, so there is
    // nothing to start.
    const QString broken =
        writeText(folder + "/broken.desktop", "[Desktop Entry]\nType=Application\nName=B\nExec=%f\n");
    EXPECT_FALSE(openWith(broken, movie));
}

TEST(DesktopEntry, ApplicationNames) {
    const QString folder = freshFolder("names");
    const QString named = writeText(folder + "/org.example.Player.desktop",
                                    "[Desktop Entry]\nType=Application\nName=Example Player\nExec=true\n");
    const QString nameless =
        writeText(folder + "/org.example.Cutter.desktop", "[Desktop Entry]\nType=Application\n");
    EXPECT_EQ(applicationName(named), "Example Player");
    // Without a Name, or without the file itself, the file name serves, less its .desktop ending;
    // the other dots stay.
    EXPECT_EQ(applicationName(nameless), "org.example.Cutter");
    EXPECT_EQ(applicationName(folder + "/gone.desktop"), "gone");
}

TEST(DesktopEntry, ApplicationsListForChoosing) {
    const QString user = freshFolder("apps-user");
    const QString system = freshFolder("apps-system");
    auto app = [](const QString& path, const QByteArray& name, const QByteArray& extra = {}) {
        writeText(path, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %f\n" + extra);
    };
    app(user + "/player.desktop", "Own Player");
    app(system + "/player.desktop", "System Player");
    app(system + "/zebra.desktop", "zebra");
    app(system + "/kde/editor.desktop", "Editor");
    app(system + "/hidden.desktop", "Hidden", "Hidden=true\n");
    app(system + "/nodisplay.desktop", "Helper", "NoDisplay=true\n");
    app(system + "/missing.desktop", "Missing", "TryExec=/nonexistent/program\n");
    // The user's folder is given first, so its entries win over those with the same id in the
    // system folder. A hidden entry wins too: it masks the system's one instead of letting it show
    // through.
    app(user + "/masked.desktop", "Masked", "Hidden=true\n");
    app(system + "/masked.desktop", "Unmasked");
    writeText(system + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=http://example.com\n");

    QStringList got;
    for (const auto& e : applications({user, system}))
        got << e.id + "=" + e.name;
    // The id is the path below the folder with slashes turned into dashes, so kde/editor.desktop
    // becomes kde-editor.desktop. The result does not follow the folder order: Editor from the
    // second folder comes before Own Player from the first.
    EXPECT_EQ(got,
              (QStringList{"kde-editor.desktop=Editor", "player.desktop=Own Player", "zebra.desktop=zebra"}));
}
