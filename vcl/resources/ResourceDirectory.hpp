// The resource section of a module: a directory of named, typed byte blocks,
// stored in the module's own ELF section "vcl_resources" so that it can be
// read from the file without running any of the module's code. The layout is
// described in docs/resources.md. This file uses the standard library only:
// the resource compiler shares it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "problem/Problem.hpp"

namespace Vcl {

// The resource types that have names (RT_* in Windows.hpp).
struct TNamedResourceType {
    const char* Name;
    int Type;
};
inline constexpr TNamedResourceType ResourceTypeNames[] = {
    {"ICON", 3}, {"RCDATA", 10}, {"GROUP_ICON", 14}, {"VERSION", 16}};

struct TResourceEntry {
    int Type;
    std::string Name;  // upper case
    const unsigned char* Data;
    std::uint32_t Size;
};

// Reads a resource section. On malformed input leaves Entries empty and says
// what is wrong with it. The entries point into the section.
TProblem ReadResourceDirectory(const unsigned char* Section, std::size_t Size, std::vector<TResourceEntry>& Entries);

// The entry of this type and name (names compare without regard to case), or null.
const TResourceEntry* FindResourceEntry(const std::vector<TResourceEntry>& Entries, int Type, std::string_view Name);

struct TResourceInput {
    int Type;
    std::string Name;
    std::vector<unsigned char> Data;
};

// Lays out a resource section; throws std::invalid_argument for a name that is
// empty, too long, not printable ASCII, or given twice for one type.
std::vector<unsigned char> WriteResourceDirectory(std::vector<TResourceInput> Inputs);

}  // namespace Vcl
