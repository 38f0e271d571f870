// Leaks inside system libraries that our code cannot free, left out of every test program's leak check.
// Built into each test program and into a sanitized halvorin, so the list holds however they are started.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    // x265 3.5 leaks a copy of its parameters on every encoder open; its frames carry no frame pointers,
    // so the report stops inside the library and only the library's name matches.
    // libdbus keeps buffers of its shared bus connections, which are never closed; its frames stop there too.
    // SDL's sound over PulseAudio drops libpulse's answers to requests that a stalled or dying server left
    // open; only SDL calls libpulse.
    return "leak:libx265.so\n"
           "leak:libdbus-1.so\n"
           "leak:libpulse.so\n";
}
