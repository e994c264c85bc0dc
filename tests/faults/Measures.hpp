// What the fault tests measure of their own process: the heap in use, from
// whichever allocator the build has (glibc's, or the one of the sanitizers
// that replaces it), and the regions that map files.
#pragma once

#include <cstddef>
#include <string>

#include "TestSupport.hpp"

namespace Faults {

using Vcl::Testing::HeapInUse;

// The regions of the process's memory that map a file.
inline int FileRegions() { return Vcl::Testing::FileMappedRegions(); }

// The sanitizers' allocator maps and merges anonymous memory of its own as it
// goes, so only without it can the count of all regions be compared exactly.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AnonymousRegionsAreSteady = false;
#else
constexpr bool AnonymousRegionsAreSteady = true;
#endif

}  // namespace Faults
