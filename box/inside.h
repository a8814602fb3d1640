#pragma once

#include "common/files.h"

#include <cstdio>
#include <cstdlib>

namespace box {

/// Ends the program unless it runs in a box. Plugin code unpacks archives over "/" and reboots the machine.
inline void refuseOutsideBox() {
    if (common::readFile("/proc/1/comm") == "bwrap\n" && common::fileExists("/run/box/bin/boot"))
        return;
    std::fputs("This program runs only inside a box: use ./run or ./test.\n", stderr);
    std::exit(1);
}

} // namespace box
