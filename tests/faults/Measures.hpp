// What the fault tests measure of their own process: the heap in use, from
// whichever allocator the build has (glibc's, or the one of the sanitizers
// that replaces it), and the regions that map files.
#pragma once

#include <cstddef>
#include <string>

#include "TestSupport.hpp"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizers' allocator; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace Faults {

inline std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // Blocks from the arenas and blocks mapped on their own (the large ones).
    const struct mallinfo2 Info = mallinfo2();
    return Info.uordblks + Info.hblkhd;
#endif
}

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
