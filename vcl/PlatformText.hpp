// The units' texts as the platform's interfaces take and give them: the same
// bytes of code page 1251, as std::string_view in and std::string out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "System.hpp"

namespace Vcl {

inline std::string_view Bytes(const System::AnsiString& Text) noexcept {
    return std::string_view(Text.c_str(), static_cast<std::size_t>(Text.Length()));
}

inline System::AnsiString FromBytes(std::string_view Text) {
    return System::AnsiString(Text.data(), static_cast<int>(Text.size()));
}

}  // namespace Vcl
