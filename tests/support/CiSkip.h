#pragma once
// A test that cannot run here (no pseudo-terminal, the simulator or ser2net did not
// start) is skipped on a developer's machine, but in CI (CI=true) it fails with the
// reason: a run in which such tests were skipped has not shown anything.

#include <gtest/gtest.h>

#include <QtGlobal>

namespace sdv::test {

inline bool InCi() { return qEnvironmentVariable("CI") == QLatin1String("true"); }

}  // namespace sdv::test

// Ends the test (or its SetUp): skipped, or in CI failed, with the reason.
#define SDV_SKIP_OR_FAIL(reason)                                                                \
    do {                                                                                        \
        if (::sdv::test::InCi())                                                                \
            GTEST_FAIL() << "cannot run in CI (CI=true), so this is no pass: " << reason;       \
        else                                                                                    \
            GTEST_SKIP() << reason;                                                             \
    } while (false)
