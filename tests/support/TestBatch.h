#pragma once

// The entry point of a program that holds several test classes (one test
// source each, compiled together, see tests/CMakeLists.txt): the first
// argument names the test to run, the rest go to it as to a program of its
// own. A test that starts its own program as a child (with arguments of its
// own) finds itself again: the test being run is kept in the environment,
// which the child inherits, and a first argument that names no test runs it.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsupport {

struct BatchedTest
{
    const char *name;
    int (*run)(int argc, char *argv[]);
};

template <std::size_t N>
int runBatchedTest(const BatchedTest (&tests)[N], int argc, char *argv[])
{
    static const char kRunning[] = "KORVANA_BATCHED_TEST";
    if (argc >= 2) {
        for (const BatchedTest &t : tests) {
            if (std::strcmp(argv[1], t.name) != 0)
                continue;
            ::setenv(kRunning, t.name, 1);
            // The test sees its own arguments only, after the program's name.
            for (int i = 1; i + 1 < argc; ++i)
                argv[i] = argv[i + 1];
            argv[argc - 1] = nullptr;
            return t.run(argc - 1, argv);
        }
    }
    if (const char *running = std::getenv(kRunning)) {
        for (const BatchedTest &t : tests) {
            if (std::strcmp(running, t.name) == 0)
                return t.run(argc, argv);
        }
    }
    std::fprintf(stderr, "usage: %s <test> [test arguments]; the tests are:\n", argc ? argv[0] : "");
    for (const BatchedTest &t : tests)
        std::fprintf(stderr, "  %s\n", t.name);
    return 2;
}

} // namespace testsupport
