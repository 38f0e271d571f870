/*
 * Gathers facts about the machine and the latest crash for a feedback message. latestCrash() picks
 * the newest recent report by modification time, readReport() loads it within a size limit, and
 * summarize() turns its header line and body into short texts; system() fills in the machine facts
 * on its own. JSON members go through helpers that check their type, so a missing or odd value is
 * left out or replaced by a default instead of throwing.
 */
#include <Vantrel/Feedback/CrashReports.h>
#include <Vantrel/Feedback/Diagnostics.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QSysInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace vantrel::Diagnostics {

namespace {

using json = nlohmann::json;

// A small system file up to its first zero byte, invalid UTF-8 replaced.
QString firmwareText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(4096);
    // Device-tree strings end in a zero byte, which would otherwise become part of the text.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes).trimmed();
}

// The pointer leads into o, so it is valid only as long as o is.
const json* member(const json& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const json& o, const char* key) {
    const json* m = member(o, key);
    if (!m || !m->is_string())
        return std::nullopt;
    return m->get<std::string>();
}

std::optional<qint64> integerMember(const json& o, const char* key) {
    const json* m = member(o, key);
    if (!m || !m->is_number_integer())
        return std::nullopt;
    // An unsigned value can exceed INT64_MAX and would turn negative in the cast, so it counts as
    // missing.
    if (m->is_number_unsigned()) {
        const auto u = m->get<std::uint64_t>();
        return u > std::uint64_t(INT64_MAX) ? std::nullopt : std::optional<qint64>(qint64(u));
    }
    return m->get<qint64>();
}

// An array whose every element is an object; nothing otherwise.
const json* arrayOfObjects(const json& o, const char* key) {
    const json* m = member(o, key);
    if (!m || !m->is_array())
        return nullptr;
    for (const json& e : *m)
        if (!e.is_object())
            return nullptr;
    return m;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QString exceptionLine(const json& body) {
    const json* exc = member(body, "exception");
    const json* term = member(body, "termination");
    // Takes the place of a part that is missing or not an object. The references below may bind to
    // it, so it has to live as long as they do.
    const json empty = json::object();
    const json& exception = exc && exc->is_object() ? *exc : empty;
    const json& termination = term && term->is_object() ? *term : empty;
    QStringList parts;
    for (const auto& taken : {stringMember(exception, "type"), stringMember(exception, "signal"),
                              stringMember(termination, "indicator")})
        if (taken)
            parts.append(qs(*taken));
    // Parts that are missing leave no stray separator. A report of ours can give "SEGV_MAPERR ·
    // SIGSEGV · Segmentation fault: 11 — fault address 0x10".
    QString line = parts.join(QStringLiteral(" \u00B7 "));
    if (const auto message = stringMember(exception, "message"))
        line += QStringLiteral(" \u2014 ") + qs(*message);
    return line;
}

QList<QString> frameLines(const json& body) {
    const json* threads = arrayOfObjects(body, "threads");
    const json* images = arrayOfObjects(body, "usedImages");
    if (!threads || !images)
        return {};
    // Without a usable index the first thread is taken, but an index outside the list gives no
    // frames at all.
    const qint64 index = integerMember(body, "faultingThread").value_or(0);
    if (index < 0 || index >= qint64(threads->size()))
        return {};
    const json* frames = arrayOfObjects((*threads)[std::size_t(index)], "frames");
    if (!frames)
        return {};
    QList<QString> lines;
    const std::size_t count = std::min<std::size_t>(frames->size(), framesShown);
    for (std::size_t i = 0; i < count; ++i) {
        const json& frame = (*frames)[i];
        // Stays "?" when the image index is missing, out of range or leads to an entry without a
        // name; the frame still gets its line.
        QString line = QStringLiteral("?");
        const auto image = integerMember(frame, "imageIndex");
        if (image && *image >= 0 && *image < qint64(images->size()))
            if (const auto name = stringMember((*images)[std::size_t(*image)], "name"))
                line = qs(*name);
        line += QStringLiteral("  ") + qs(stringMember(frame, "symbol").value_or(std::string()));
        const auto file = stringMember(frame, "sourceFile");
        const auto sourceLine = integerMember(frame, "sourceLine");
        // The brackets need both file and line. Reports written by CrashReports have neither, so
        // their lines end with the symbol, as in "name  +0x1234".
        if (file && sourceLine)
            line += QStringLiteral("  (") + lastPathComponent(qs(*file)) + u':' +
                    QString::number(*sourceLine) + u')';
        lines.append(line);
    }
    return lines;
}

// Reads a regular file whole, without ever waiting on a pipe or device that carries a report's name.
std::optional<QByteArray> readReport(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> result;
    // Type and size are asked of the open descriptor, not the path, so they belong to the very
    // file that is read below.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= largestReport) {
        QByteArray bytes;
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        // Drops the unfilled tail when the file became shorter meanwhile or a read failed. Growth
        // is not followed, as the buffer keeps its first size.
        bytes.truncate(done);
        result = bytes;
    }
    ::close(fd);
    return result;
}

} // namespace

// Takes the leading run of digits and dots and brings it to exactly three numbers: "4.5-x" gives
// "4.5.0", and empty text gives "0.0.0".
QString kernelVersion(const QString& release) {
    qsizetype end = 0;
    while (end < release.size() && (release[end].isDigit() || release[end] == u'.'))
        ++end;
    const QStringList numbers = release.left(end).split(u'.');
    QStringList parts;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const qulonglong n = numbers.value(i).toULongLong(&ok);
        parts.append(QString::number(ok ? n : 0));
    }
    return parts.join(u'.');
}

qint64 memoryGB(quint64 bytes) {
    // The divisor is 2^30, and the result is rounded to the nearest whole: 16,700,000,000 bytes
    // are about 15.55 and give 16.
    return std::llround(double(bytes) / 1073741824.0);
}

QString machineModel(const QString& root) {
    const QDir base(root);
    // The DMI name comes first; boards without DMI tables often describe themselves in the device
    // tree, which is the second choice.
    const QString product =
        firmwareText(base.filePath(QStringLiteral("sys/devices/virtual/dmi/id/product_name")));
    if (!product.isEmpty())
        return product;
    return firmwareText(base.filePath(QStringLiteral("proc/device-tree/model")));
}

QString firstLanguage(const QStringList& uiLanguages) {
    const QString first = uiLanguages.value(0);
    // These two name the plain default locale, not a language, so the answer is empty.
    if (first == QStringLiteral("C") || first == QStringLiteral("POSIX"))
        return {};
    return first;
}

QString lastPathComponent(const QString& path) {
    QString p = path;
    // Trailing slashes go first, so "src/movie/" gives "movie", while a lone "/" stays. Without
    // any slash lastIndexOf gives -1 and the whole name is returned.
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (p == QStringLiteral("/"))
        return p;
    return p.mid(p.lastIndexOf(u'/') + 1);
}

FeedbackPayload::System system() {
    FeedbackPayload::System s;
    struct utsname names {};
    if (::uname(&names) == 0)
        s.macos = kernelVersion(QString::fromUtf8(names.release));
    else
        s.macos = kernelVersion(QString());
    s.model = machineModel();
    s.arch = QSysInfo::buildCpuArchitecture();
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell, and memory is then reported as 0. The product
    // is formed unsigned in 64 bits.
    s.memoryGB = pages > 0 && pageSize > 0 ? memoryGB(quint64(pages) * quint64(pageSize)) : 0;
    const QLocale locale = QLocale::system();
    s.locale = locale.name();
    s.language = firstLanguage(locale.uiLanguages());
    return s;
}

std::optional<FeedbackPayload::Crash> summarize(const QByteArray& report, const QDateTime& modified) {
    // Stateless makes a character that is cut off at the end of the report count as an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work only on conversion to a string, so this variable is needed for
    // hasError() to mean anything.
    const QString decoded = decoder.decode(report);
    if (decoder.hasError())
        return std::nullopt;
    // A line feed right after a carriage return is half of one character, so it never splits.
    qsizetype lf = -1;
    for (qsizetype i = report.indexOf('\n'); i >= 0; i = report.indexOf('\n', i + 1)) {
        if (i == 0 || report[i - 1] != '\r') {
            lf = i;
            break;
        }
    }
    if (lf < 0)
        return std::nullopt;
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, which is
    // checked next.
    const json header = json::parse(report.begin(), report.begin() + lf, nullptr, false);
    if (header.is_discarded() || !header.is_object())
        return std::nullopt;
    const json body = json::parse(report.begin() + lf + 1, report.end(), nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return std::nullopt;
    FeedbackPayload::Crash crash;
    // The time is that of the file's last change, not the timestamp in the header.
    crash.time = modified.toUTC().toString(Qt::ISODate);
    crash.appVersion = qs(stringMember(header, "app_version").value_or("?"));
    crash.exception = exceptionLine(body);
    crash.frames = frameLines(body);
    return crash;
}

std::optional<FeedbackPayload::Crash> latestCrash(const QString& folder, const QDateTime& now) {
    const QDir dir(folder);
    if (!dir.exists())
        return std::nullopt;
    struct Candidate {
        QString path;
        QDateTime modified;
    };
    std::vector<Candidate> candidates;
    const auto entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().startsWith(QStringLiteral("Halvorin-")) ||
            entry.suffix() != QStringLiteral("ips"))
            continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid())
            continue;
        // A file dated in the future has a negative age and passes as recent.
        if (modified.msecsTo(now) < reportLifetimeSeconds * 1000)
            candidates.push_back({entry.filePath(), modified});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
    if (candidates.empty())
        return std::nullopt;
    const Candidate& newest = candidates.front();
    const auto bytes = readReport(newest.path);
    // A report that cannot be opened, is too large or is no regular file stays where it is, and
    // older reports are not tried in its place.
    if (!bytes)
        return std::nullopt;
    auto crash = summarize(*bytes, newest.modified);
    // A report of ours that holds none (empty, or cut short by a full disk) never becomes readable: it goes,
    // so that it neither stays for good nor hides the reports before it.
    if (!crash)
        QFile::remove(newest.path);
    return crash;
}

std::optional<FeedbackPayload::Crash> latestCrash() {
    return latestCrash(CrashReports::folder(), QDateTime::currentDateTimeUtc());
}

} // namespace vantrel::Diagnostics
