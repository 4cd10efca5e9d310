// The check of a fuzz target: a broken promise stops the run at once, in every build type, so
// that libFuzzer keeps the input that broke it.
#pragma once

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            __builtin_trap();                                                                                \
        }                                                                                                    \
    } while (0)
