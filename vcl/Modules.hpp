// The run-time package's own record of every registered module: its handle,
// its file, its exported names and its resources.
//
// The entries of the module list (LibModuleList) are the class library's own,
// one for each record, in memory that is never given back: a module's image
// may go away without its clean-up code having run, and no walk of the list,
// by the class library or by a module that follows Next itself, may then lead
// into it. The TLibModule that a module's start-up code registers stays in the
// module's image and is written to only while the module calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "System.hpp"
#include "resources/ResourceDirectory.hpp"

namespace Vcl {

struct TExportedName;

struct TModuleRecord {
    System::TLibModule* Entry = nullptr;   // its entry of LibModuleList
    System::TLibModule* Module = nullptr;  // what the module registered, in its own image
    System::HINST Handle = 0;
    const void* Image = nullptr;          // the loader's identity of the module's image
    std::string FileName;                 // as the file system spells it (UTF-8)
    std::string AnsiFileName;             // the same in code page 1251
    std::vector<TExportedName*> Exports;  // the names it exports, each once
    bool AsksLoader = false;              // no table of names of its own: the loader's exports answer
    std::vector<TResourceEntry> Resources;
    std::string ResourceProblem;  // why the resource section could not be read
    int PackageLoads = 0;         // LoadPackage calls not yet undone
    void* Library = nullptr;      // the loader's handle held for those calls
    // While its "Initialize" or "Finalize" runs, a package is neither loaded
    // nor unloaded again.
    enum TBusy { Idle, Initializing, Finalizing };
    TBusy Busy = Idle;
};

TModuleRecord* FindModuleRecord(System::HINST Handle) noexcept;
// True when the handle was given to a module, whether it is still loaded or not.
bool HandleWasGiven(System::HINST Handle) noexcept;
TModuleRecord* FindModuleRecordOfImage(const void* Image) noexcept;

// The address of the module's export of exactly Name; null when the module
// exports no such name or no module has the handle.
const void* FindExport(System::HINST Module, const char* Name) noexcept;

// Takes every module whose image is no longer mapped out of the module list,
// whatever its clean-up code did or failed to do. Called after each closing of
// a library: the loader may unmap it and what it alone required, or keep them
// (another module requires them), and then their records stay.
void ForgetUnmappedModules() noexcept;

}  // namespace Vcl
