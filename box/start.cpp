// box-start -- PROGRAM [ARGUMENT...]: runs PROGRAM, which is bubblewrap, with an empty environment, in this very
// process, so that whoever started it can wait for it and signal it.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3 || std::string_view(argv[1]) != "--") {
        std::fputs("usage: box-start -- PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    char* const empty[] = {nullptr};
    execvpe(argv[2], argv + 2, empty);
    std::fprintf(stderr, "box-start: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
}
