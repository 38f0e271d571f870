/*
 * Parses desktop entries, turns an Exec value into the arguments that open one file, starts the
 * program and lists the installed applications. An Exec value is decoded in stages:
 * parseDesktopEntry undoes the string escapes, splitExec undoes the quoting, and launchArguments
 * expands field codes last. Because expansion follows splitting, a path with spaces or quotes
 * stays one argument. An unusable entry or Exec value travels up as an empty optional, which
 * openWith reports as false.
 */
#include <Desktop/DesktopEntry.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace desktop {

namespace {

// The escapes of string values: \s \n \t \r \\ (others are kept as written).
QString unescapeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        case '\\':
            out += u'\\';
            break;
        // The backslash has to survive here for Exec values: a \" or \$ inside quotes is resolved
        // later by splitExec, which would otherwise see a bare quote and end the argument early.
        default:
            out += u'\\';
            out += next;
        }
    }
    return out;
}

// Returns the keys from most to least specific; the caller takes the first one the file has, so
// the order decides which translation is shown.
QStringList localeKeys(const QString& key, QString locale) {
    // "de_DE.UTF-8@euro" -> Name[de_DE@euro], Name[de_DE], Name[de@euro], Name[de], Name
    QString modifier;
    // The modifier is cut off before the encoding because it stands behind it: truncating at the
    // dot first would lose "@euro" as well.
    if (const auto at = locale.indexOf(u'@'); at >= 0) {
        modifier = locale.mid(at);
        locale.truncate(at);
    }
    if (const auto dot = locale.indexOf(u'.'); dot >= 0)
        locale.truncate(dot);
    const QString lang = locale.section(u'_', 0, 0);
    QStringList keys;
    if (!locale.isEmpty() && locale != u"C" && locale != u"POSIX") {
        if (!modifier.isEmpty())
            keys << key + u'[' + locale + modifier + u']';
        keys << key + u'[' + locale + u']';
        // A locale without a country, such as "de", equals its language and would otherwise be
        // listed twice.
        if (lang != locale) {
            if (!modifier.isEmpty())
                keys << key + u'[' + lang + modifier + u']';
            keys << key + u'[' + lang + u']';
        }
    }
    keys << key;
    return keys;
}

bool isBooleanTrue(const QString& value) {
    return value.trimmed() == u"true";
}

enum class Code { none, file, url, icon, name, location };

} // namespace

std::optional<DesktopEntry> parseDesktopEntry(const QByteArray& text, const QString& filePath,
                                              const QString& locale) {
    QHash<QString, QString> values;
    bool inEntry = false, sawEntry = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header switches reading off again, so the Name and Exec of an action
            // group do not mix with those of the entry.
            inEntry = line == u"[Desktop Entry]";
            sawEntry = sawEntry || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const auto eq = line.indexOf(u'=');
        // Skips lines without an equals sign and lines with nothing before it.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!values.contains(key)) // the first of repeated keys counts
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    if (!sawEntry || values.value("Type") != u"Application")
        return std::nullopt;

    const QString lang = locale.isEmpty() ? QLocale().name() : locale;
    DesktopEntry entry;
    entry.filePath = filePath;
    // A provisional id; applications() replaces it with one built from the path below its root
    // folder.
    entry.id = QFileInfo(filePath).fileName();
    for (const QString& key : localeKeys("Name", lang))
        if (values.contains(key)) {
            entry.name = unescapeValue(values.value(key));
            break;
        }
    entry.exec = unescapeValue(values.value("Exec"));
    entry.tryExec = unescapeValue(values.value("TryExec"));
    entry.workingDirectory = unescapeValue(values.value("Path"));
    entry.icon = unescapeValue(values.value("Icon"));
    // SkipEmptyParts drops the empty piece after a closing semicolon: "video/mp4;video/webm;"
    // gives two types.
    for (const QString& type : values.value("MimeType").split(u';', Qt::SkipEmptyParts))
        entry.mimeTypes << type.trimmed();
    entry.noDisplay = isBooleanTrue(values.value("NoDisplay"));
    entry.hidden = isBooleanTrue(values.value("Hidden"));
    entry.terminal = isBooleanTrue(values.value("Terminal"));
    return entry;
}

std::optional<DesktopEntry> readDesktopEntry(const QString& filePath) {
    QFile file(filePath);
    // The check for a regular file comes before opening, since opening a named pipe could block.
    if (!QFileInfo(filePath).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An application entry is small; a huge file is not one.
    const QByteArray text = file.read(1 << 20);
    return parseDesktopEntry(text, QFileInfo(filePath).absoluteFilePath());
}

QString applicationName(const QString& filePath) {
    if (auto entry = readDesktopEntry(filePath); entry && !entry->name.trimmed().isEmpty())
        return entry->name;
    return QFileInfo(filePath).completeBaseName();
}

// Walks the value once with two states. Inside quotes, blanks are plain text and a backslash may
// escape; outside, blanks end an argument and a backslash is an ordinary character.
std::optional<QStringList> splitExec(const QString& exec) {
    QStringList arguments;
    QString current;
    // inArgument is kept apart from the text so that an empty quoted argument counts: a "" b gives
    // three arguments, the middle one empty.
    bool inArgument = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'"') {
                // Closing the quotes does not end the argument, so "a b"c becomes the single
                // argument a bc.
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size()) {
                const QChar next = exec[i + 1];
                // Only these four characters can be escaped inside quotes; before others the
                // backslash itself is kept.
                if (next == u'"' || next == u'`' || next == u'$' || next == u'\\') {
                    current += next;
                    ++i;
                } else {
                    current += c;
                }
            } else {
                current += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == u'"') {
            quoted = true;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments << current;
    return arguments;
}

// Builds the list argument by argument. An argument that is exactly one field code is replaced, or
// dropped, as a whole in the first switch, whose continue statements move on to the next argument;
// the others are expanded character by character below. With the file /v/a b.mkv, "player --new
// %f" gives the full path of player, then --new, then /v/a b.mkv.
std::optional<QStringList> launchArguments(const DesktopEntry& entry, const QString& filePath) {
    const auto split = splitExec(entry.exec);
    if (!split || split->isEmpty())
        return std::nullopt;
    // An absolute path starts with a slash, so the program cannot take a file named like "-x" for
    // an option, and it holds whatever working directory openWith sets.
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    QStringList out;
    bool fileGiven = false;
    for (qsizetype n = 0; n < split->size(); ++n) {
        const QString& argument = split->at(n);
        // A whole-argument field code.
        if (argument.size() == 2 && argument[0] == u'%') {
            const char16_t code = argument[1].unicode();
            if (n == 0)
                return std::nullopt; // the program itself must be named
            switch (code) {
            case 'f':
            case 'F':
                out << absolute;
                fileGiven = true;
                continue;
            case 'u':
            case 'U':
                out << QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded);
                fileGiven = true;
                continue;
            case 'i':
                // Without an icon the code vanishes entirely; an --icon with no value would
                // swallow the next argument.
                if (!entry.icon.isEmpty())
                    out << QStringLiteral("--icon") << entry.icon;
                continue;
            case 'c':
                out << entry.name;
                continue;
            case 'k':
                out << entry.filePath;
                continue;
            case '%':
                out << QStringLiteral("%");
                continue;
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                continue; // deprecated: dropped
            default:
                return std::nullopt;
            }
        }
        // Field codes inside a longer argument: only %% and the names that cannot carry the file.
        // The file itself never goes into a longer argument, where a shell might read it as code.
        QString expanded;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument[i] != u'%') {
                expanded += argument[i];
                continue;
            }
            // A single percent sign at the end names no code and makes the whole value unusable.
            if (i + 1 == argument.size())
                return std::nullopt;
            const char16_t code = argument[++i].unicode();
            switch (code) {
            case '%':
                expanded += u'%';
                break;
            case 'c':
                expanded += entry.name;
                break;
            case 'k':
                expanded += entry.filePath;
                break;
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                break;
            // The file codes end up here too, so an Exec with "--file=%f" is refused, not started
            // without its file.
            default:
                return std::nullopt;
            }
        }
        if (n == 0) {
            // The program: an absolute path, or a name found on PATH.
            const QString program =
                QFileInfo(expanded).isAbsolute() ? expanded : QStandardPaths::findExecutable(expanded);
            // A missing program is found here, before anything is started. Passing this check also
            // means that a returned list begins with the program.
            if (program.isEmpty() || !QFileInfo(program).isExecutable())
                return std::nullopt;
            out << program;
            continue;
        }
        out << expanded;
    }
    // Reached with fileGiven false when no file or URL code stood alone as an argument; the path
    // then goes last.
    if (!fileGiven)
        out << absolute;
    return out;
}

bool openWith(const QString& desktopFilePath, const QString& filePath) {
    const auto entry = readDesktopEntry(desktopFilePath);
    if (!entry)
        return false;
    const auto arguments = launchArguments(*entry, filePath);
    if (!arguments)
        return false;
    const QString program = arguments->first();
    // A missing or empty Path gives an empty folder, with which the program starts in this
    // process's working directory.
    const QString folder = QFileInfo(entry->workingDirectory).isDir() ? entry->workingDirectory : QString();
    // Success means that the process was started; how it ends is not followed.
    return QProcess::startDetached(program, arguments->mid(1), folder);
}

QList<DesktopEntry> applications(const QStringList& folders) {
    const QStringList roots =
        folders.isEmpty() ? QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation) : folders;
    QHash<QString, DesktopEntry> byId;
    QSet<QString> seen;
    for (const QString& root : roots) {
        const QDir rootDir(root);
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The id comes from the path below the root, with slashes turned into dashes:
            // kde/player.desktop becomes kde-player.desktop. Equal ids in different roots
            // therefore stand for the same application.
            const QString id = rootDir.relativeFilePath(path).replace(u'/', u'-');
            if (seen.contains(id))
                continue; // an earlier folder's entry of this id wins, also when it is hidden
            // Noted before the entry is read, so one that is unreadable or fails its TryExec test
            // also masks those of later folders.
            seen.insert(id);
            auto entry = readDesktopEntry(path);
            if (!entry || entry->hidden || entry->noDisplay || entry->exec.isEmpty() || entry->name.isEmpty())
                continue;
            if (!entry->tryExec.isEmpty()) {
                const QString found = QFileInfo(entry->tryExec).isAbsolute()
                                          ? entry->tryExec
                                          : QStandardPaths::findExecutable(entry->tryExec);
                // A TryExec program that is not installed or not executable takes the entry off
                // the list.
                if (found.isEmpty() || !QFileInfo(found).isExecutable())
                    continue;
            }
            entry->id = id;
            byId.insert(id, *entry);
        }
    }
    QList<DesktopEntry> list = byId.values();
    std::sort(list.begin(), list.end(), [](const DesktopEntry& a, const DesktopEntry& b) {
        const int byName = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        // The hash gives its values in no fixed order, so entries of equal name are ordered by id
        // to keep the list the same each time.
        return byName != 0 ? byName < 0 : a.id < b.id;
    });
    return list;
}

} // namespace desktop
