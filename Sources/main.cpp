// Halvorin: cut, copy, and paste for a movie.
#include <Vantrel/SelfTest/SelfTest.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* usage =
    "Usage: halvorin [--help] [--self-test] [FILE...]\n"
    "Cut, copy, and paste for a movie.\n"
    "\n"
    "  --help       show this text and exit\n"
    "  --self-test  check the movie pipeline on movies made for it, print one line and\n"
    "               exit with status 0 when it passed, 1 when it failed\n";

} // namespace

int main(int argc, char** argv) {
    // Before any application object or display exists: the self-test needs neither.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--self-test") == 0)
            return vantrel::SelfTest::run();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    // The player window is not built yet: say what the program can do.
    std::fputs(usage, stdout);
    return 0;
}
