// Everything that the file of a module says about itself, read without
// running any of its code: its package resources, its exported names and what
// would keep it in a process after it is unloaded.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ElfFile.hpp"
#include "platform/elf/ModuleFileReader.hpp"
#include "resources/PackageInfo.hpp"
#include "resources/VersionInfo.hpp"

namespace Bplinfo {

// A file that cannot be read as a module of the class library.
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TResource {
    int Type;
    std::string Name;
    std::vector<unsigned char> Data;
    bool IsForm = false;  // an RCDATA resource holding a form description
};

struct TExport {
    std::string Name;    // as GetProcAddress knows it
    std::string Symbol;  // demangled; empty when the file names nothing there
    bool Code = false;
    bool Imported = false;
    std::uint64_t Address = 0;
};

// A package that the module requires, none of whose units its unit table
// runs: the package's units then keep whatever state the modules that did
// run them left, or none.
struct TUnitFault {
    std::string Package;             // the file name under which the module requires it
    std::vector<std::string> Units;  // the units of it that a module requiring it can run
};

struct TModuleReport {
    std::string FileName;
    bool IsProgram = false;
    std::vector<std::string> Needed;
    std::optional<std::string> Description;  // UTF-8
    std::optional<Vcl::TPackageInfo> PackageInfo;
    std::optional<std::uint32_t> Options;
    std::optional<Vcl::TVersionInfo> Version;
    std::vector<TResource> Resources;  // in the order of the section
    std::vector<TExport> Exports;      // sorted by name, as a byte string
    int ShadowedExports = 0;           // rows that an earlier row of the same name hides
    std::vector<Vcl::Platform::TUnloadFinding> UnloadFindings;
    std::vector<Vcl::Platform::TFileSymbol> Symbols;  // mangled, by address
    std::vector<std::string> DynamicExports;          // the symbols that other modules may bind to
    std::vector<std::string> SearchPath;              // where the loader looks first for what it needs
    bool HasUnitTable = false;                        // the file shows where its unit table lies
    std::vector<Vcl::Platform::TFileUnitRow> UnitTable;
    std::vector<TUnitFault> UnitFaults;  // found by FindUnitFaults

    bool IsPackage() const { return PackageInfo && (PackageInfo->Flags & Vcl::pfPackageModule); }
    bool WillUnload() const;
    const TResource* FindForm(const std::string& Name) const;  // without regard to case
};

// Throws EReadError for a file that is missing, not ELF, damaged, or no module
// of the class library, or whose resources cannot be read.
TModuleReport ReadModuleReport(const std::string& Path);

// The packages that the module requires (its DT_NEEDED entries that are
// packages) none of whose units its unit table runs. A required package is
// looked for in the module's search path, beside the module, then in
// Directories; one found nowhere, and a module whose file does not show its
// unit table, have none.
std::vector<TUnitFault> FindUnitFaults(const TModuleReport& Report, const std::vector<std::string>& Directories);

// "requires Dorvbpl1.bpl but runs none of its units: Fbpl1".
std::string FaultText(const TUnitFault& Fault);

// The readable form of a mangled name ("Fbpl2::Initialize()"); the name itself
// when it is not mangled.
std::string Demangled(const std::string& Name);

// The name of the function at Offset in the module, demangled, or empty.
std::string FunctionAt(const TModuleReport& Report, std::uint64_t Offset);

// "0x0C" for (12, 2).
std::string Hex(std::uint64_t Value, int Digits);

// The names that a reader is shown for flags, types and findings.
std::vector<std::string> PackageFlagNames(std::uint32_t Flags);
std::vector<std::string> UnitFlagNames(std::uint8_t Flags);
std::string ResourceTypeName(int Type);
const char* FindingName(Vcl::Platform::TUnloadFinding::TWhat What);
std::string FindingDetail(const Vcl::Platform::TUnloadFinding& Finding);

}  // namespace Bplinfo
