#pragma once
// Names the cases of a parameterised table by their Name field (letters and digits
// kept, everything else "_"), numbered so that equal names stay apart; and prints a
// case in a failure message by the same field.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace sdv::test {

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    // Appended piece by piece: GCC 12 sees a false overlap (-Wrestrict) in
    // "c" + std::to_string(...) when it inlines the concatenation at -O2.
    std::string name(1, 'c');
    name.append(std::to_string(info.index));
    name.push_back('_');
    for (const char ch : std::string(info.param.Name))
        name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
    return name;
}

// In the unnamed namespace, where the tests keep their tables, so that GoogleTest
// finds it for them. A table with a PrintTo of its own keeps that one.
namespace {
template <typename Case>
    requires requires(const Case& c) { c.Name; }
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.Name;
}
}  // namespace

}  // namespace sdv::test
