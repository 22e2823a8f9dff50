// The fuzz targets' check of a property: where it broke, the run ends at once with the
// target's name, the property and its line, so that the crash report points at it.
#pragma once

#include <cstdio>

#define GFX_FUZZ_REQUIRE(target, holds)                                                  \
    do {                                                                                 \
        if (!(holds)) {                                                                  \
            std::fprintf(stderr, "%s: %s broke at line %d\n", target, #holds, __LINE__); \
            __builtin_trap();                                                            \
        }                                                                                \
    } while (false)
