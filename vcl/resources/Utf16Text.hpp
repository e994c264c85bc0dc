// Texts kept as UTF-16LE, zero-terminated, such as the DESCRIPTION of a
// package. The layout is described in docs/resources.md.
#pragma once

#include <cstddef>
#include <string>

namespace Vcl {

// The text without its terminating zero. On malformed input (an odd size, no
// terminating zero, a zero before the end, an unpaired surrogate) returns
// false, leaves Text empty and says what is wrong in Problem.
bool ReadUtf16Text(const unsigned char* Data, std::size_t Size, std::u16string& Text, std::string& Problem);

}  // namespace Vcl
