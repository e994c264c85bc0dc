// A child of the load fuzzer: one damaged package loaded through
// LoadPackage, its procedure called, and the package unloaded.
#pragma once

#include <string>

#include "Outcome.hpp"

namespace LoadFuzz {

// Loads MutantPath, which is a damaged copy of Target.File, and tells the
// parent what became of it in Report; a crash or a hang (past Seconds) is
// sorted there too. Never returns.
[[noreturn]] void LoadInChild(const TTarget& Target, const std::string& MutantPath, int Seconds, TReport& Report);

}  // namespace LoadFuzz
