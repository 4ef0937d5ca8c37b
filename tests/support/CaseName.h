#pragma once
// A parameterised case's name for gtest from its one-line reason: "a bank of the file"
// becomes "ABankOfTheFile", so a failing row names itself in CTest's list.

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
