#pragma once

// The code docs/first-scene.md shows, taken from the guide itself so that the
// tests run what a newcomer reads.
#include <fstream>
#include <iterator>
#include <string>

inline const std::string& GuidePath()
{
    static const std::string path = std::string(TAVRIN_TEST_DATA) + "/../../docs/first-scene.md";
    return path;
}

// The first piece of code in backquotes in the guide that starts with the
// given text; empty when there is none.
inline std::string GuideCode(const std::string& start)
{
    std::ifstream in(GuidePath());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("`" + start);
    if (at == std::string::npos)
        return std::string();
    const size_t end = text.find('`', at + 1);
    return end == std::string::npos ? std::string() : text.substr(at + 1, end - at - 1);
}
