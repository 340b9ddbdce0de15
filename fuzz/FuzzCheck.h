#pragma once
// The fuzz targets' check of an invariant: a broken one is named and aborts the run,
// so that libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

namespace sdv::fuzz {

[[noreturn]] inline void Broken(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace sdv::fuzz

#define FUZZ_CHECK(c)                \
    do {                             \
        if (!(c))                    \
            ::sdv::fuzz::Broken(#c); \
    } while (0)
