// Icons: the MAINICON resource of a module is a Windows icon file (.ico)
// holding one 32 by 32 image in 16 colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "problem/Problem.hpp"

namespace Vcl {

struct TIconImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;  // 0xAARRGGBB, rows from the top
};

// Reads the first image of an icon file. On malformed input says what is
// wrong with it.
TProblem ReadIcon(const unsigned char* Data, std::size_t Size, TIconImage& Image);
// Writes an icon file with one 16-colour image; pixels with alpha 0 are
// transparent. Throws std::invalid_argument for more than 16 opaque colours.
std::vector<unsigned char> WriteIcon(const TIconImage& Image);

}  // namespace Vcl
