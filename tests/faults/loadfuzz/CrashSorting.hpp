// How a child of the load fuzzer sorts its own crash or hang: by the faulting
// address, looked up in the mapped regions, and by the stack, into the
// dynamic loader, the class library on its own, the class library for the
// package's code, the package's own code, or anything else.
#pragma once

#include <string>

#include "Outcome.hpp"

namespace LoadFuzz {

// Once, in the parent before the first child: the class library's entries
// that work for a package, and where the dynamic loader calls a module's
// initializers, learnt from the probe library.
void PrepareCrashSorting(const std::string& Probe);

// In a child: a crash, a hang (SIGALRM) or an abort of this process from now
// on is sorted into Report, whose Kind and Where it fills, and ends the
// process. MutantPath is the file of the damaged package.
void SortCrashes(TReport& Report, const std::string& MutantPath);

}  // namespace LoadFuzz
