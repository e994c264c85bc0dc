// The version record of a module (resource 1 of type VERSION):
// its file and product versions, language and code page. The layout is
// described in docs/resources.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "problem/Problem.hpp"

namespace Vcl {

struct TVersionInfo {
    std::array<std::uint16_t, 4> FileVersion{};  // major, minor, release, build
    std::array<std::uint16_t, 4> ProductVersion{};
    std::uint16_t Language = 0;  // a language id such as 0x0419
    std::uint16_t CodePage = 0;  // such as 1251
};

// On malformed input says what is wrong with it.
TProblem ReadVersionInfo(const unsigned char* Data, std::size_t Size, TVersionInfo& Info);
std::vector<unsigned char> WriteVersionInfo(const TVersionInfo& Info);

}  // namespace Vcl
