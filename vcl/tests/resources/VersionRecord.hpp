// The version resource of a module as the module format keeps it: the class
// library's own record in an ELF module, the system's version block in a PE
// module. Each format's reader lies in a file of its own, which the build
// picks for the system it builds for.
#pragma once

#include <cstddef>

#include "resources/VersionInfo.hpp"

// Says what is wrong with Data when it is no version resource of the format.
Vcl::TProblem ReadModuleVersion(const unsigned char* Data, std::size_t Size, Vcl::TVersionInfo& Info);
