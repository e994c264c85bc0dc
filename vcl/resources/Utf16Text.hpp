// Texts kept as UTF-16LE, zero-terminated, such as the DESCRIPTION of a
// package. The layout is described in docs/resources.md.
#pragma once

#include <cstddef>
#include <string>

#include "problem/Problem.hpp"

namespace Vcl {

// The text without its terminating zero. On malformed input (an odd size, no
// terminating zero, a zero before the end, an unpaired surrogate) leaves Text
// empty and says what is wrong with it.
TProblem ReadUtf16Text(const unsigned char* Data, std::size_t Size, std::u16string& Text);

}  // namespace Vcl
