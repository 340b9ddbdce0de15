#pragma once
// Names the cases of a parameterised table by their Name field (letters and digits
// kept, everything else "_"), numbered so that equal names stay apart.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace sdv::test {

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = "c" + std::to_string(info.index) + "_";
    for (const char ch : std::string(info.param.Name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

}  // namespace sdv::test
