#pragma once
// A real write failure of the system for the tests of what a failed save leaves
// behind (Linux: included by the _posix tests only): a file size limit, its signal
// ignored so that a write beyond it fails with an error instead.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace sdv::test {

inline void UnderFileSizeLimit(rlim_t bytes, const std::function<void()>& run)
{
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = bytes;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    run();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

}  // namespace sdv::test
