#pragma once
// A parameterised case's name for gtest from its one-line reason: "a bank of the file"
// becomes "ABankOfTheFile", so a failing row names itself in CTest's list.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

inline std::string CaseName(const char* why)
{
    std::string name;
    bool wordStart = true;
    for (const char* c = why; *c; ++c) {
        const unsigned char character = static_cast<unsigned char>(*c);
        if (!std::isalnum(character)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(character)) : static_cast<char>(character);
        wordStart = false;
    }
    return name;
}

/// gtest's name generator for a table whose rows each carry their reason in `why`:
/// INSTANTIATE_TEST_SUITE_P(Rows, SomeTest, ::testing::ValuesIn(kCases), NamedByWhy());
struct NamedByWhy
{
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return CaseName(info.param.why);
    }
};

/// gtest's name generator for a table whose rows print themselves (PrintTo): the printed
/// row's letters and digits and the row's number, since two rows may differ only in the
/// characters a name cannot hold ("*" and "*.*").
struct NamedByPrint
{
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return CaseName(::testing::PrintToString(info.param).c_str()) + '_' + std::to_string(info.index);
    }
};
