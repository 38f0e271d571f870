// Halvorin: cut, copy, and paste for a movie.
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* usage = "Usage: halvorin [--help] [FILE...]\n"
                              "Cut, copy, and paste for a movie.\n"
                              "\n"
                              "  --help       show this text and exit\n";

} // namespace

int main(int argc, char** argv) {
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
