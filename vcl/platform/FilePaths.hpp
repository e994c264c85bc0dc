// How the system writes file names: what separates the directories of a name,
// and which first part of a name is a root rather than a directory.
#pragma once

#include <cstddef>
#include <string_view>

namespace Vcl::Platform {

bool IsDirectorySeparator(char C) noexcept;
// The length of the part of Path that names a root ("/"; on Windows also
// "C:\", "C:", "\\server\share\" and "\"); 0 for a relative name.
std::size_t RootLength(std::string_view Path) noexcept;

}  // namespace Vcl::Platform
