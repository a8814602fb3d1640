// in-box PROGRAM [ARGUMENT...]: runs a test or benchmark program in a fresh box that is thrown away afterwards.

#include "box/box.h"
#include "common/process.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: in-box PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    try {
        const box::ScratchFolder scratch;
        const box::Folder folder(scratch.path / "box");
        folder.flashIfDue();
        std::vector<std::string> command = folder.command(argv[1]);
        command.insert(command.end(), argv + 2, argv + argc);
        const common::RunResult result = common::run(command);
        std::fwrite(result.output.data(), 1, result.output.size(), stdout);
        return result.status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "in-box: %s\n", error.what());
        return 1;
    }
}
