#include <Vantrel/Services/Handoff.h>

#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

#include <unistd.h>

using namespace vantrel;
using testsupport::freshFolder;

namespace {

void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

QString nameOf(const media::Result<QString>& result) {
    return result ? QFileInfo(*result).fileName()
                  : QStringLiteral("error: ") + QString::fromStdString(result.error().text);
}

} // namespace

TEST(Handoff, UniqueNamesFromPrefixes) {
    struct Case {
        const char* prefix;
        const char* ext;
        const char* name;
    } cases[] = {
        {"a/b", "mov", "a-b.mov"},
        {"   ", "mov", "Halvorin.mov"},
        {"", "mp4", "Halvorin.mp4"},
        {"  clip \n", "mov", "clip.mov"},
        {"../../etc/passwd", "mov", "..-..-etc-passwd.mov"},
        {"My Movie-Halvorin", "mp4", "My Movie-Halvorin.mp4"},
    };
    const QString folder = freshFolder("movies");
    for (const auto& c : cases) {
        const auto result = Handoff::uniqueFileIn(folder, c.prefix, c.ext);
        ASSERT_TRUE(result) << c.prefix;
        EXPECT_EQ(nameOf(result).toStdString(), c.name) << c.prefix;
        EXPECT_EQ(QFileInfo(*result).absolutePath(), folder);
        EXPECT_FALSE(QFileInfo::exists(*result)) << "nothing is created";
    }
}

TEST(Handoff, UniqueNamesSkipEveryTakenEntry) {
    struct Case {
        const char* what;
        std::vector<const char*> files;
        std::vector<const char*> folders;
        std::vector<const char*> danglingLinks;
        const char* next;
    } cases[] = {
        {"first free", {}, {}, {}, "Take.mov"},
        {"two taken", {"Take.mov", "Take 2.mov"}, {}, {}, "Take 3.mov"},
        {"a gap", {"Take.mov", "Take 3.mov"}, {}, {}, "Take 2.mov"},
        {"a folder counts", {"Take.mov"}, {"Take 2.mov"}, {}, "Take 3.mov"},
        {"a dangling link counts", {}, {}, {"Take.mov"}, "Take 2.mov"},
        {"other names do not", {"Take.mp4", "take.mov", "Take 2"}, {}, {}, "Take.mov"},
    };
    for (const auto& c : cases) {
        const QString folder = freshFolder("movies");
        for (const char* f : c.files)
            touch(folder + "/" + f);
        for (const char* d : c.folders)
            QDir().mkpath(folder + "/" + d);
        for (const char* l : c.danglingLinks)
            ASSERT_EQ(
                ::symlink("/nonexistent/elsewhere.mov", QFile::encodeName(folder + "/" + l).constData()), 0);
        EXPECT_EQ(nameOf(Handoff::uniqueFileIn(folder, "Take", "mov")).toStdString(), c.next) << c.what;
    }
}

TEST(Handoff, UniqueNamesGiveUpAfterFourHundredNinetyNine) {
    const QString folder = freshFolder("movies");
    touch(folder + "/Take.mov");
    for (int n = 2; n <= 499; ++n)
        touch(folder + QStringLiteral("/Take %1.mov").arg(n));
    const auto result = Handoff::uniqueFileIn(folder, "Take", "mov");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text,
              "The file couldn’t be saved because a file with the same name already exists.");
    EXPECT_FALSE(QFileInfo::exists(folder + "/Take 500.mov"));
    QFile::remove(folder + "/Take 499.mov");
    EXPECT_EQ(nameOf(Handoff::uniqueFileIn(folder, "Take", "mov")), "Take 499.mov");
}

TEST(Handoff, ReservedNamesAreClaimedAndNeverFollowALink) {
    const QString folder = freshFolder("movies");
    const QString outside = freshFolder("movies") + "/target.mov";
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(folder + "/Screen.mov").constData()),
              0);
    const auto first = Handoff::reserveUniqueFileIn(folder, "Screen", "mov");
    const auto second = Handoff::reserveUniqueFileIn(folder, "Screen", "mov");
    EXPECT_EQ(nameOf(first), "Screen 2.mov");
    EXPECT_EQ(nameOf(second), "Screen 3.mov");
    EXPECT_TRUE(QFileInfo(*first).isFile());
    EXPECT_FALSE(QFileInfo::exists(outside)) << "the link's target was created";
}

// A finished movie, written under a hidden name, takes the first free name of its series in one step: every
// entry already there is passed over and left as it is, a link's target is never created, and with the
// whole series taken the movie stays where it was written.
TEST(Handoff, AFinishedMovieTakesTheFirstFreeNameAndReplacesNothing) {
    struct Case {
        const char* what;
        std::vector<const char*> files;
        const char* danglingLink;
        const char* name;
    } cases[] = {
        {"first free", {}, nullptr, "clip-Halvorin.mp4"},
        {"two taken", {"clip-Halvorin.mp4", "clip-Halvorin 2.mp4"}, nullptr, "clip-Halvorin 3.mp4"},
        {"a dangling link counts", {}, "clip-Halvorin.mp4", "clip-Halvorin 2.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = freshFolder("movies");
        const QString outside = freshFolder("movies") + "/target.mp4";
        for (const char* f : c.files)
            touch(folder + "/" + f);
        if (c.danglingLink) {
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                                QFile::encodeName(folder + "/" + c.danglingLink).constData()),
                      0);
        }
        const QString partial = folder + "/.halvorin-partial.mp4";
        {
            QFile file(partial);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("movie");
        }
        const auto placed =
            Handoff::placeUnderFreeName(partial.toStdString(), folder, "clip-Halvorin", "mp4");
        EXPECT_EQ(nameOf(placed).toStdString(), c.name);
        EXPECT_FALSE(QFileInfo::exists(partial));
        for (const char* f : c.files) {
            EXPECT_EQ(QFileInfo(folder + "/" + f).size(), 0) << f << " was replaced";
        }
        EXPECT_FALSE(QFileInfo::exists(outside)) << "the link's target was created";
    }

    const QString full = freshFolder("movies");
    touch(full + "/clip.mp4");
    for (int n = 2; n <= 499; ++n)
        touch(full + QStringLiteral("/clip %1.mp4").arg(n));
    const QString partial = full + "/.halvorin-partial.mp4";
    touch(partial);
    const auto refused = Handoff::placeUnderFreeName(partial.toStdString(), full, "clip", "mp4");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text,
              "The file couldn’t be saved because a file with the same name already exists.");
    EXPECT_TRUE(QFileInfo::exists(partial)) << "the movie stays where it was written";
}

TEST(Handoff, MoviesFolderIsMadeOnDemand) {
    const QString videos = freshFolder("movies");
    const auto made = Handoff::moviesFolder(videos);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, videos + "/Halvorin");
    EXPECT_TRUE(QFileInfo(*made).isDir());
    EXPECT_EQ(*Handoff::moviesFolder(videos), *made); // an existing folder is no error

    const QString deep = freshFolder("movies") + "/a/b";
    EXPECT_TRUE(Handoff::moviesFolder(deep));

    const auto none = Handoff::moviesFolder(QString());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, "There is no Videos folder.");

    // A file where the folder should be, or under a file: a sentence, nothing made.
    const QString blocked = freshFolder("movies");
    touch(blocked + "/Halvorin");
    const auto onFile = Handoff::moviesFolder(blocked);
    ASSERT_FALSE(onFile);
    EXPECT_EQ(onFile.error().text.rfind("Halvorin could not be written: ", 0), 0u) << onFile.error().text;
    EXPECT_FALSE(Handoff::moviesFolder(blocked + "/Halvorin/inner"));
}

TEST(Handoff, MoviesFolderFollowsTheUserVideosFolder) {
    const QString config = freshFolder("movies");
    const QString videos = freshFolder("movies") + "/Filme";
    QFile dirs(config + "/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_VIDEOS_DIR=\"" + QFile::encodeName(videos) + "\"\n");
    dirs.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const auto folder = Handoff::moviesFolder();
    ASSERT_TRUE(folder) << folder.error().text;
    EXPECT_EQ(*folder, videos + "/Halvorin");
    EXPECT_TRUE(QFileInfo(*folder).isDir());
    EXPECT_EQ(Handoff::shownMoviesFolder(), "Filme/Halvorin");
    EXPECT_EQ(Handoff::shownMoviesFolder("/home/ann/Videos/"), "Videos/Halvorin");
    const auto take = Handoff::uniqueFile("Take", "mov");
    ASSERT_TRUE(take);
    EXPECT_EQ(*take, videos + "/Halvorin/Take.mov");
}

TEST(Handoff, MovieTypes) {
    const auto types = Handoff::movieTypes();
    ASSERT_EQ(types.size(), 5);
    EXPECT_EQ(types[4].name, "Halvorin project");
    EXPECT_TRUE(Handoff::accepts(types[4], "/home/u/cut.halvorin"));
    EXPECT_FALSE(Handoff::accepts(types[4], "/home/u/cut.mov"));
    struct Case {
        const char* file;
        bool movie, mpeg4, quickTime;
    } cases[] = {
        {"clip.mov", true, false, true}, {"clip.MOV", true, false, true},  {"clip.mp4", true, true, false},
        {"clip.m4v", true, true, false}, {"clip.mkv", true, false, false}, {"notes.txt", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Handoff::accepts(types[0], c.file), c.movie) << c.file;
        EXPECT_EQ(Handoff::accepts(types[1], c.file), c.mpeg4) << c.file;
        EXPECT_EQ(Handoff::accepts(types[2], c.file), c.quickTime) << c.file;
    }
    EXPECT_TRUE(Handoff::acceptsAny(types, "a.halvorin"));
    EXPECT_TRUE(Handoff::nameFilter(types).contains("*.halvorin"));
}

TEST(Handoff, DrivesOverAFakeMountList) {
    using desktop::DriveFacts;
    using desktop::MountEntry;
    const DriveFacts internalDisk{true, true, true, false};
    const DriveFacts usbDisk{true, false, true, false};
    const DriveFacts stick{true, false, true, true};
    const DriveFacts network{true, false, false, false};
    const DriveFacts unknown{};
    const DriveFacts internalUnknownLocality{true, true, std::nullopt, false};
    struct Mount {
        MountEntry entry;
        DriveFacts facts;
    } mounts[] = {
        {{"/", "/dev/sda2", "ext4", "", true}, internalDisk},
        {{"/boot/efi", "/dev/sda1", "vfat", "", true}, internalDisk},
        {{"/home", "/dev/sda3", "ext4", "", true}, unknown},
        {{"/run/user/1000", "tmpfs", "tmpfs", "", true}, unknown},
        {{"/media/ann/BACKUP", "/dev/sdb1", "ext4", "BACKUP", true}, usbDisk},
        {{"/media/ann/STICK", "/dev/sdc1", "vfat", "", true}, stick},
        {{"/media/ann/BACKUP/", "/dev/sdb1", "ext4", "BACKUP", true}, usbDisk}, // listed twice
        {{"/mnt/data", "/dev/sda4", "ext4", "data", true}, internalDisk},
        {{"/mnt/share", "server:/share", "nfs4", "", true}, network},
        {{"/run/media/ann/CARD", "/dev/mmcblk0p1", "exfat", "Card", true}, unknown},
        {{"/mnt/odd", "/dev/sdd1", "ext4", "", true}, internalUnknownLocality},
        {{"/media/ann/GONE", "/dev/sde1", "vfat", "", false}, stick},
        {{"/media/ann/snap", "/dev/loop3", "squashfs", "", true}, unknown},
    };
    QList<MountEntry> entries;
    for (const auto& m : mounts)
        entries << m.entry;
    auto facts = [&](const MountEntry& e) {
        for (const auto& m : mounts)
            if (m.entry.root == e.root)
                return m.facts;
        return DriveFacts{};
    };
    const QList<Handoff::Volume> expected{
        {"BACKUP", "/media/ann/BACKUP"},
        {"STICK", "/media/ann/STICK"},
        {"share", "/mnt/share"},
        {"Card", "/run/media/ann/CARD"},
    };
    EXPECT_EQ(Handoff::volumesFrom(entries, facts), expected);
    for (const auto& v : Handoff::volumes()) // the real machine: never the root
        EXPECT_NE(v.path, "/");
}

TEST(Handoff, PostServicesInCatalogueOrder) {
    auto without = [](const char* missing) {
        return [missing](const QString& name) -> std::optional<QString> {
            if (name == QLatin1String(missing))
                return std::nullopt;
            return "Own " + name;
        };
    };
    const QList<Handoff::PostService> noMessages{{"sendViaAirDrop", "Own sendViaAirDrop"},
                                                 {"composeEmail", "Own composeEmail"},
                                                 {"addToIPhoto", "Own addToIPhoto"}};
    EXPECT_EQ(Handoff::postServices(without(SocialCatalog::messages)), noMessages);
    // On this desktop at most Mail exists.
    for (const auto& service : Handoff::postServices())
        EXPECT_EQ(service, (Handoff::PostService{"composeEmail", "Mail"}));
}

TEST(Handoff, RecentMovies) {
    EXPECT_EQ(Handoff::recentMoviesFrom({"/a/clip.MOV", "/a/notes.txt", "/a/cut.halvorin", "/a/x.mkv",
                                         "/a/b.m4v", "/a/c.qt", "/a/d.mp4", "/a/noext"}),
              (QStringList{"/a/clip.MOV", "/a/cut.halvorin", "/a/b.m4v", "/a/c.qt", "/a/d.mp4"}));
    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << QStringLiteral("/m/%1.mov").arg(i);
    EXPECT_EQ(Handoff::recentMoviesFrom(twelve), twelve.mid(0, 8));
}
