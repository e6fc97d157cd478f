#pragma once

// TARVEK_ASSERT checks internal invariants in Debug and sanitizer builds and
// compiles to nothing in Release. Never use it for caller input: that is an
// exception at the boundary.
#if defined(TARVEK_ENABLE_ASSERTS)
#include <cstdio>
#include <cstdlib>
#define TARVEK_ASSERT(cond)                                                                        \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: assertion failed: %s\n", __FILE__, __LINE__, #cond);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
#else
#define TARVEK_ASSERT(cond) ((void)0)
#endif
