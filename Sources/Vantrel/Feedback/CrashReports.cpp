/*
 * Catches fatal signals and writes a two-line JSON report by hand. install() does the work that
 * needs the heap or the loader ahead of time: it fills one static state with the folder, the
 * escaped version and the loaded images, and sets up a separate stack. When a signal arrives,
 * handler() calls writeReport(), which works from that state and low-level calls, and then raises
 * the signal again. Whatever else a report should hold must therefore be put into the state by
 * install().
 */
#include <Vantrel/Feedback/CrashReports.h>
#include <Vantrel/Feedback/FeedbackConfig.h>

#include <Desktop/PrivateFiles.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::CrashReports {

namespace {

// Everything the handler needs is worked out at installation, into fixed storage.
constexpr std::size_t pathSpace = 4096;
constexpr std::size_t headerSpace = 512;
constexpr std::size_t nameSpace = 96;
constexpr std::size_t imageCount = 512;
constexpr int frameCapacity = 64;
constexpr int framesWritten = 40;

struct Image {
    // The range is half open: start belongs to the image, end does not.
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char name[nameSpace] = {}; // already escaped for JSON
};

struct State {
    char folder[pathSpace] = {};
    char version[headerSpace] = {}; // escaped for JSON
    Image images[imageCount];
    // Number of entries filled in images. Their order is also the order of usedImages in the
    // report, so an index found here serves as imageIndex.
    std::size_t images_ = 0;
    void* frames[frameCapacity] = {};
    char line[1024] = {};
};

State state;
bool installed = false;
// Static because the kernel keeps using this memory long after install() has returned.
alignas(16) char alternateStack[64 * 1024];

struct SignalText {
    int number;
    const char* name;
    const char* description;
};
constexpr std::array<SignalText, 5> signalTexts{{{SIGSEGV, "SIGSEGV", "Segmentation fault"},
                                                 {SIGBUS, "SIGBUS", "Bus error"},
                                                 {SIGILL, "SIGILL", "Illegal instruction"},
                                                 {SIGFPE, "SIGFPE", "Floating point exception"},
                                                 {SIGABRT, "SIGABRT", "Aborted"}}};

const char* codeName(int sig, int code) {
    // These three mean the same for every signal, so they are settled first. The codes below are
    // only unique within their signal: SEGV_MAPERR and BUS_ADRALN are both 1.
    switch (code) {
    case SI_USER:
        return "SI_USER";
    case SI_TKILL:
        return "SI_TKILL";
    case SI_QUEUE:
        return "SI_QUEUE";
    default:
        break;
    }
    if (sig == SIGSEGV) {
        if (code == SEGV_MAPERR)
            return "SEGV_MAPERR";
        if (code == SEGV_ACCERR)
            return "SEGV_ACCERR";
    } else if (sig == SIGBUS) {
        if (code == BUS_ADRALN)
            return "BUS_ADRALN";
        if (code == BUS_ADRERR)
            return "BUS_ADRERR";
        if (code == BUS_OBJERR)
            return "BUS_OBJERR";
    } else if (sig == SIGILL) {
        if (code == ILL_ILLOPC)
            return "ILL_ILLOPC";
        if (code == ILL_ILLOPN)
            return "ILL_ILLOPN";
        if (code == ILL_PRVOPC)
            return "ILL_PRVOPC";
    } else if (sig == SIGFPE) {
        if (code == FPE_INTDIV)
            return "FPE_INTDIV";
        if (code == FPE_INTOVF)
            return "FPE_INTOVF";
        if (code == FPE_FLTDIV)
            return "FPE_FLTDIV";
        if (code == FPE_FLTINV)
            return "FPE_FLTINV";
    }
    // Also the answer for any code that is not named above.
    return "SI_KERNEL";
}

// --- Async-signal-safe writing: a fixed line buffer flushed with write(2). ---

struct Writer {
    int fd;
    std::size_t used = 0;

    // write(2) may take only part of the line or be interrupted, so the loop goes on from done and
    // retries on EINTR. Any other failure drops the rest, and the buffer is empty again either
    // way.
    void flush() {
        std::size_t done = 0;
        while (done < used) {
            const ssize_t n = ::write(fd, state.line + done, used - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        used = 0;
    }
    void put(char c) {
        // The buffer empties itself only when full, so text of any length passes through, but the
        // last stretch needs an explicit flush().
        if (used == sizeof(state.line))
            flush();
        state.line[used++] = c;
    }
    void put(const char* text) {
        while (*text)
            put(*text++);
    }
    // Digits are produced lowest first and sent in reverse, with zeros added up to width:
    // number(7, 10, 2) collects 7, then 0, and writes "07". The loop runs at least once, so 0
    // gives one digit.
    void number(std::uint64_t n, unsigned base = 10, int width = 0) {
        char digits[32];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[n % base];
            n /= base;
        } while (n != 0 && count < 32);
        while (count < width && count < 32)
            digits[count++] = '0';
        while (count > 0)
            put(digits[--count]);
    }
    void hex(std::uintptr_t n) {
        put("0x");
        number(n, 16);
    }
};

// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm): plain arithmetic.
void civil(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d) {
    // Counts from 1 March of year 0 instead, so that a leap day is the last day of its year and
    // one formula covers all month lengths.
    days += 719468;
    // An era is 400 years or 146,097 days. The adjustment makes the division round down for
    // negative days too.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = std::int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Months are counted from March, so January and February belong to the next civil year. Day 0
    // gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence d = 1, m = 1, and 1969 becomes
    // 1970.
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

struct Moment {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// Splits the clock into UTC fields by arithmetic, because gmtime is not async-signal-safe.
Moment now() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const std::int64_t seconds = ts.tv_sec;
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates toward zero: -1 second gives day 0 and rest -1, which is turned into day
    // -1 and rest 86,399, or 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    Moment m{};
    civil(days, m.year, m.month, m.day);
    m.hour = unsigned(rest / 3600);
    m.minute = unsigned(rest / 60 % 60);
    m.second = unsigned(rest % 60);
    return m;
}

// The report's path into `into`: <folder>/Halvorin-YYYY-MM-DD-HHMMSS-<pid>.ips
void reportPath(const Moment& m, char* into, std::size_t space) {
    std::size_t used = 0;
    // Both helpers keep one byte free for the closing zero, so a path that is too long is cut,
    // never written past the end.
    auto add = [&](const char* text) {
        while (*text && used + 1 < space)
            into[used++] = *text++;
    };
    auto addNumber = [&](std::uint64_t n, int width) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = char('0' + n % 10);
            n /= 10;
        } while (n != 0 && count < 24);
        while (count < width)
            digits[count++] = '0';
        while (count > 0 && used + 1 < space)
            into[used++] = digits[--count];
    };
    add(state.folder);
    add("/Halvorin-");
    addNumber(std::uint64_t(m.year), 4);
    add("-");
    addNumber(m.month, 2);
    add("-");
    addNumber(m.day, 2);
    add("-");
    addNumber(m.hour, 2);
    addNumber(m.minute, 2);
    addNumber(m.second, 2);
    add("-");
    addNumber(std::uint64_t(::getpid()), 1);
    add(".ips");
    into[used] = '\0';
}

void writeReport(int sig, const siginfo_t* info) {
    const Moment m = now();
    // install() refuses a folder of pathSpace bytes or more, and the extra 64 bytes hold the file
    // name.
    char path[pathSpace + 64];
    reportPath(m, path, sizeof path);
    // With O_EXCL an existing file or link of this name is never written over. If the open fails
    // there is no report, and the signal still takes its course.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const SignalText* text = nullptr;
    for (const auto& t : signalTexts)
        if (t.number == sig)
            text = &t;
    Writer w{fd};
    w.put("{\"app_version\":\"");
    w.put(state.version);
    w.put("\",\"name\":\"Halvorin\",\"timestamp\":\"");
    w.number(std::uint64_t(m.year), 10, 4);
    w.put('-');
    w.number(m.month, 10, 2);
    w.put('-');
    w.number(m.day, 10, 2);
    w.put('T');
    w.number(m.hour, 10, 2);
    w.put(':');
    w.number(m.minute, 10, 2);
    w.put(':');
    w.number(m.second, 10, 2);
    // Ends the header object and its line; Diagnostics::summarize() splits the report at this line
    // feed.
    w.put("Z\"}\n{\"exception\":{\"type\":\"");
    w.put(codeName(sig, info ? info->si_code : SI_KERNEL));
    w.put("\",\"signal\":\"");
    w.put(text ? text->name : "?");
    w.put('"');
    // A positive code comes from the kernel. For a signal sent by a process, the storage behind
    // si_addr holds details of the sender instead, so no address is written; an abort has none to
    // tell.
    if (info && info->si_code > 0 && sig != SIGABRT) {
        w.put(",\"message\":\"fault address ");
        w.hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        w.put('"');
    }
    w.put("},\"termination\":{\"indicator\":\"");
    w.put(text ? text->description : "Signal");
    w.put(": ");
    w.number(std::uint64_t(sig));
    // Only the thread that runs the handler is written, so its index is 0.
    w.put("\"},\"faultingThread\":0,\"threads\":[{\"frames\":[");
    // backtrace() was called once at installation, so its library is loaded and it allocates no more.
    const int count = ::backtrace(state.frames, frameCapacity);
    int written = 0;
    for (int i = 1; i < count && written < framesWritten; ++i, ++written) { // frame 0 is this handler
        const auto address = reinterpret_cast<std::uintptr_t>(state.frames[i]);
        if (written > 0)
            w.put(',');
        w.put('{');
        // The count itself means that no image matched. An offset stays the same wherever the
        // library was loaded: address 0x7f10001234 in an image starting at 0x7f10000000 is written
        // as +0x1234, while an unmatched address is written whole and without the plus sign.
        std::size_t image = state.images_;
        for (std::size_t k = 0; k < state.images_; ++k)
            if (address >= state.images[k].start && address < state.images[k].end)
                image = k;
        if (image < state.images_) {
            w.put("\"imageIndex\":");
            w.number(image);
            w.put(",\"symbol\":\"+");
            w.hex(address - state.images[image].start);
        } else {
            w.put("\"symbol\":\"");
            w.hex(address);
        }
        // Closes the symbol string that both branches leave open, then the frame.
        w.put("\"}");
    }
    w.put("]}],\"usedImages\":[");
    for (std::size_t k = 0; k < state.images_; ++k) {
        if (k > 0)
            w.put(',');
        w.put("{\"name\":\"");
        w.put(state.images[k].name);
        w.put("\"}");
    }
    w.put("]}\n");
    w.flush();
    ::fsync(fd);
    ::close(fd);
}

void handler(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    writeReport(sig, info);
    // The signal is blocked while its own handler runs, so the raise below stays pending and takes
    // effect once the handler returns.
    errno = savedErrno;
    // The action is back to the default (SA_RESETHAND): a fault happens again on return, and a signal that
    // was sent is sent again, so the process ends as it would have without us.
    ::raise(sig);
}

// JSON string content of a C string, cut to fit.
void escapeInto(const char* text, char* into, std::size_t space) {
    std::size_t used = 0;
    for (; *text && used + 7 < space; ++text) {
        const auto c = static_cast<unsigned char>(*text);
        if (c == '"' || c == '\\') {
            into[used++] = '\\';
            into[used++] = char(c);
        } else if (c == '/') {
            into[used++] = '\\';
            into[used++] = '/';
        } else if (c < 0x20 || c == 0x7F) {
            static const char digits[] = "0123456789abcdef";
            into[used++] = '\\';
            into[used++] = 'u';
            into[used++] = '0';
            into[used++] = '0';
            into[used++] = digits[c >> 4];
            into[used++] = digits[c & 15];
        } else {
            into[used++] = char(c);
        }
    }
    into[used] = '\0';
}

int collectImage(dl_phdr_info* info, std::size_t, void* data) {
    // A non-zero result ends the walk over the loaded objects. Images beyond the limit have no
    // entry, so their frames are written as plain addresses.
    auto* s = static_cast<State*>(data);
    if (s->images_ >= imageCount)
        return 1;
    // These start values let the first segment set both bounds, and high stays 0 for an object
    // that loads nothing, which is then skipped.
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        low = std::min<std::uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
        high = std::max<std::uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    if (high == 0)
        return 0;
    Image& image = s->images[s->images_++];
    // dlpi_addr is the load bias, so offsets from it match the addresses inside the file. A
    // program linked at a fixed address has a bias of 0, and its lowest segment serves instead.
    image.start = info->dlpi_addr ? info->dlpi_addr : low;
    image.end = high;
    const char* name = info->dlpi_name;
    if (!name || !*name)
        name = program_invocation_short_name; // the program itself has no name of its own here
    const char* slash = std::strrchr(name, '/');
    escapeInto(slash ? slash + 1 : name, image.name, sizeof image.name);
    return 0;
}

} // namespace

QString folder() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/Halvorin/DiagnosticReports");
}

bool install(const QString& reportFolder) {
    if (installed)
        return true;
    // Stored as an absolute path, so the report still finds its folder after the process has
    // changed its working directory.
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(QDir(reportFolder).absolutePath()));
    // The size must stay below pathSpace because the copy below takes the closing zero along:
    // 4,095 bytes is the longest that fits.
    if (!desktop::PrivateFiles::makeFolder(reportFolder) || std::size_t(encoded.size()) >= pathSpace)
        return false;
    std::memcpy(state.folder, encoded.constData(), std::size_t(encoded.size()) + 1);
    // The version and the image list are taken once, here; a library loaded later has no entry in
    // the list.
    escapeInto(FeedbackConfig::version().toUtf8().constData(), state.version, sizeof state.version);
    ::dl_iterate_phdr(collectImage, &state);
    ::backtrace(state.frames, 1); // loads the unwinder now, not inside the handler

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr); // so that a stack overflow still gets its report

    struct sigaction action {};
    action.sa_sigaction = handler;
    // SA_SIGINFO selects the three-argument handler and SA_ONSTACK runs it on the alternate stack.
    // SA_RESETHAND restores the default action before the handler starts, so the same fault inside
    // it ends the process instead of looping.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const auto& t : signalTexts)
        ::sigaction(t.number, &action, nullptr);
    // Set only at the very end, so a call that failed on the folder can be tried again.
    installed = true;
    return true;
}

} // namespace vantrel::CrashReports
