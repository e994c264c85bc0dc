// "bplinfo --check": loads a package for real, through LoadPackage, in a child
// process (bplcheck), and proves that its unload took it out of the process.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ModuleReport.hpp"

namespace Bplinfo {

// One row of a unit table as it ran.
struct TRowRun {
    int Row = 0;  // 1-based
    bool Initialization = true;
    std::string Unit;                           // the unit whose entry it is, from the entry's name
    std::string Module;                         // the file name of the module that holds the entry
    std::vector<std::pair<int, int>> Counters;  // each counter moved: before, after
    bool Failed = false;                        // its entry raised
};

struct TUnloadCheck {
    std::string FileName;
    bool Loaded = false;
    std::string LoadMessage;   // LoadPackage's refusal
    bool LoaderAlone = false;  // refused, the file was opened by the dynamic loader alone, its entries run, and closed
    std::string LoaderAloneMessage;
    std::string NotAloneBecause;  // why a file that would stay was not opened by the dynamic loader alone
    bool Unloaded = false;
    std::string UnloadMessage;
    std::vector<TRowRun> Rows;
    int RegionsLoaded = 0, RegionsAfter = 0;
    bool InModuleListAfter = false;
    bool LoaderHoldsAfter = false;
    std::vector<Vcl::Platform::TUnloadFinding> Causes;  // what in the file keeps it mapped

    bool Gone() const { return RegionsAfter == 0 && !InModuleListAfter && !LoaderHoldsAfter; }
    bool Stayed() const { return (Loaded || LoaderAlone) && !Gone(); }
};

// Throws EReadError when the child cannot be run or fails; a package that
// fails to load or to unload is reported, not thrown.
TUnloadCheck CheckUnload(const TModuleReport& Report, const std::string& CheckProgram);

}  // namespace Bplinfo
