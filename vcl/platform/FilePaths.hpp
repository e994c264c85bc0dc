// How the system writes file names: what separates the directories of a name,
// and which first part of a name is a root rather than a directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Vcl::Platform {

bool IsDirectorySeparator(char C) noexcept;
// The length of the part of Path that names a root ("/"; on Windows also
// "C:\", "C:", "\\server\share\" and "\"); 0 for a relative name.
std::size_t RootLength(std::string_view Path) noexcept;
// The last part of a path: the file's name without its directory.
inline std::string PathFileName(const std::string& Path) {
    std::size_t Start = Path.size();
    while (Start > 0 && !IsDirectorySeparator(Path[Start - 1])) --Start;
    return Path.substr(Start);
}

}  // namespace Vcl::Platform
