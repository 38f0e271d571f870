// A program that installs the crash-report writer in a folder and then dies the way it is told.
#include <Vantrel/Feedback/CrashReports.h>

#include <QString>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

[[gnu::noinline]] void die(const char* how) {
    volatile std::uintptr_t nowhere = 16; // an address no program has mapped
    if (std::strcmp(how, "fault") == 0)
        *reinterpret_cast<volatile int*>(nowhere) = 1;
    else if (std::strcmp(how, "abort") == 0)
        std::abort();
    else if (std::strcmp(how, "SIGSEGV") == 0)
        std::raise(SIGSEGV);
    else if (std::strcmp(how, "SIGBUS") == 0)
        std::raise(SIGBUS);
    else if (std::strcmp(how, "SIGILL") == 0)
        std::raise(SIGILL);
    else if (std::strcmp(how, "SIGFPE") == 0)
        std::raise(SIGFPE);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !vantrel::CrashReports::install(QString::fromLocal8Bit(argv[1])))
        return 2;
    die(argv[2]);
    return 3;
}
