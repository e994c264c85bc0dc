// A child of the load fuzzer: one damaged package loaded through
// LoadPackage, its procedure called, and the package unloaded; then what
// comes after an unload: a walk of the module list that asks every module for
// a name, a good package loaded and unloaded, and the program's normal exit.
#pragma once

#include <string>

#include "Outcome.hpp"

namespace LoadFuzz {

// Thrown by LoadInChild once the child is done, so that it leaves through
// WinMain and the program's normal exit, which walks the module list again.
struct TChildDone {};

// Loads MutantPath, which is a damaged copy of Target.File, and tells the
// parent what became of it in Report, Report.Stage saying how far the child
// got; then walks the module list, asks each module for the procedure's name,
// and loads and unloads GoodPackage. A crash or a hang (past Seconds) is
// sorted in Report too. Ends by throwing TChildDone.
[[noreturn]] void LoadInChild(const TTarget& Target, const std::string& MutantPath, const std::string& GoodPackage,
                              int Seconds, TReport& Report);

}  // namespace LoadFuzz
