/*
 * Path rules where '/' is the one separator and a root is one character.
 */
#include "platform/FilePaths.hpp"

namespace Vcl::Platform {

bool IsDirectorySeparator(char C) noexcept { return C == '/'; }

std::size_t RootLength(std::string_view Path) noexcept { return !Path.empty() && Path.front() == '/' ? 1 : 0; }

}  // namespace Vcl::Platform
