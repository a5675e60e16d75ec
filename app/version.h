// "--version" of every program: the project's version from CMake, which the
// package and the service's document take as well. A program's target
// defines RAVELO_VERSION (target_compile_definitions).
#pragma once

#include <cstdio>
#include <cstring>

#ifndef RAVELO_VERSION
#error "the program's target defines RAVELO_VERSION=\"${PROJECT_VERSION}\""
#endif

namespace ravelo {

// The only argument is --version: prints "PROGRAM VERSION" and says so.
inline bool printedVersion(int argc, char **argv, const char *program)
{
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0)
        return false;
    std::printf("%s %s\n", program, RAVELO_VERSION);
    return true;
}

} // namespace ravelo
