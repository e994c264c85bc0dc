// What a fuzz target asserts of a reader beyond "does not crash": a broken
// promise aborts, which libFuzzer reports as a crash with its input, and the
// replay of inputs in the test suite reports as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(Condition)                                                                                \
    do {                                                                                                     \
        if (!(Condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: the reader broke a promise: %s\n", __FILE__, __LINE__, #Condition); \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
