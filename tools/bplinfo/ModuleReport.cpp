/*
 * Reads a module file into a TModuleReport, which holds its resources, package records, exports
 * and unit table, and puts parts of that report into words. ReadModuleReport does the reading and
 * ends in an EReadError that begins with the path when the file or one of its records cannot be
 * used. FindUnitFaults works on a finished report and calls ReadModuleReport again, through
 * ImportableUnits, for each required library that it finds; it goes one level deep and does not
 * follow what those libraries require. The remaining functions only look things up in a report or
 * format values.
 */
#include "ModuleReport.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "platform/Runtime.hpp"
#include "resources/ResourceDirectory.hpp"
#include "resources/Utf16Text.hpp"

namespace Bplinfo {

namespace {

using Vcl::Platform::TModuleFile;
using Vcl::Platform::TUnloadFinding;

// Form descriptions, DESCRIPTION, PACKAGEINFO and PACKAGEOPTIONS are looked for under the first
// type, the version record under the second.
constexpr int RcData = 10;
constexpr int VersionType = 16;

std::string Utf8Of(const std::u16string& Text) {
    std::string Out;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        char32_t C = Text[I];
        // The reader has refused unpaired surrogates already.
        if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size()) C = 0x10000 + ((C - 0xD800) << 10) + (Text[++I] - 0xDC00);
        if (C < 0x80) {
            Out += static_cast<char>(C);
        } else if (C < 0x800) {
            Out += static_cast<char>(0xC0 | (C >> 6));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        } else if (C < 0x10000) {
            Out += static_cast<char>(0xE0 | (C >> 12));
            Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        } else {
            Out += static_cast<char>(0xF0 | (C >> 18));
            Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
            Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        }
    }
    return Out;
}

// Tells a form in text form from other data by its first word, in upper or lower case, after any
// blanks. The space in each keyword is part of the match, so "Object Form1" passes and "objects"
// does not. Empty or blank data is no form.
bool LooksLikeForm(const std::vector<unsigned char>& Data) {
    std::size_t I = 0;
    while (I < Data.size() && (Data[I] == ' ' || Data[I] == '\t' || Data[I] == '\r' || Data[I] == '\n')) ++I;
    for (const char* Keyword : {"object ", "inherited ", "inline "}) {
        const std::size_t Length = std::strlen(Keyword);
        if (Data.size() - I >= Length && std::equal(Keyword, Keyword + Length, Data.begin() + static_cast<long>(I),
                                                    [](char A, unsigned char B) { return A == std::tolower(B); }))
            return true;
    }
    return false;
}

// Being noreturn, it can end a case of ReadModuleReport's switch without a break.
[[noreturn]] void Refuse(const std::string& Path, const std::string& Why) { throw EReadError(Path + ": " + Why); }

std::string Joined(const std::vector<std::string>& Names) {
    std::string Out;
    for (const std::string& Name : Names) Out += (Out.empty() ? "" : ", ") + Demangled(Name);
    return Out;
}

}  // namespace

// Digits is the least number of digits after "0x", not a limit: Hex(8, 2) is "0x08" and
// Hex(0x1234, 2) is "0x1234".
std::string Hex(std::uint64_t Value, int Digits) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
    return Text;
}

std::string Demangled(const std::string& Name) { return Vcl::Platform::DemangledName(Name.c_str()); }

// A record that is absent leaves its field of the report as it was made, but one that is present
// and cannot be read refuses the whole file. A caller therefore never gets a report with a damaged
// record left out.
TModuleReport ReadModuleReport(const std::string& Path) {
    const TModuleFile File = Vcl::Platform::ReadModuleFile(Path);
    switch (File.Kind) {
    case TModuleFile::SharedLibrary:
    case TModuleFile::Program: break;
    case TModuleFile::Unreadable: Refuse(Path, "cannot be read: " + File.Problem);
    case TModuleFile::NotElf: Refuse(Path, "not a module: " + File.Problem);
    case TModuleFile::Damaged: Refuse(Path, "damaged: " + File.Problem);
    default: Refuse(Path, "not a module of this platform: " + File.Problem);
    }
    if (!File.HasResources && !File.HasExportTable)
        Refuse(Path, "not a package: it has neither resources nor a table of exported names");

    TModuleReport Report;
    Report.FileName = Path;
    Report.IsProgram = File.Kind == TModuleFile::Program;
    Report.Needed = File.Needed;
    Report.UnloadFindings = File.UnloadFindings;
    Report.Symbols = File.Symbols;
    Report.DynamicExports = File.DynamicExports;
    Report.SearchPath = File.SearchPath;
    Report.HasUnitTable = File.HasUnitTable;
    Report.UnitTable = File.UnitTable;

    std::vector<Vcl::TResourceEntry> Entries;
    if (File.HasResources)
        if (const Vcl::TProblem Problem =
                Vcl::ReadResourceDirectory(File.Resources.data(), File.Resources.size(), Entries))
            Refuse(Path, "its resources cannot be read: " + Problem.Text());
    for (const Vcl::TResourceEntry& Entry : Entries) {
        // The bytes are copied, so the report's resources outlive File and Entries, which end with
        // this function.
        TResource Resource{Entry.Type, Entry.Name, std::vector<unsigned char>(Entry.Data, Entry.Data + Entry.Size)};
        Resource.IsForm = Entry.Type == RcData && LooksLikeForm(Resource.Data);
        Report.Resources.push_back(std::move(Resource));
    }
    if (const auto* Entry = Vcl::FindResourceEntry(Entries, RcData, "DESCRIPTION")) {
        std::u16string Text;
        if (const Vcl::TProblem Problem = Vcl::ReadUtf16Text(Entry->Data, Entry->Size, Text))
            Refuse(Path, "its DESCRIPTION cannot be read: " + Problem.Text());
        Report.Description = Utf8Of(Text);
    }
    if (const auto* Entry = Vcl::FindResourceEntry(Entries, RcData, "PACKAGEINFO")) {
        Vcl::TPackageInfo Info;
        if (const Vcl::TProblem Problem = Vcl::ReadPackageInfo(Entry->Data, Entry->Size, Info))
            Refuse(Path, "its PACKAGEINFO cannot be read: " + Problem.Text());
        Report.PackageInfo = std::move(Info);
    }
    if (const auto* Entry = Vcl::FindResourceEntry(Entries, RcData, "PACKAGEOPTIONS")) {
        if (Entry->Size != 4)
            Refuse(Path, "its PACKAGEOPTIONS is " + std::to_string(Entry->Size) + " bytes long, not 4");
        // The four bytes are little-endian, so the last one is shifted in first: 01 00 00 80 gives
        // 0x80000001 on a host of either byte order.
        std::uint32_t Options = 0;
        for (int I = 3; I >= 0; --I) Options = (Options << 8) | Entry->Data[I];
        Report.Options = Options;
    }
    if (const auto* Entry = Vcl::FindResourceEntry(Entries, VersionType, "1")) {
        Vcl::TVersionInfo Version;
        if (const Vcl::TProblem Problem = Vcl::ReadVersionInfo(Entry->Data, Entry->Size, Version))
            Refuse(Path, "its version record cannot be read: " + Problem.Text());
        Report.Version = Version;
    }

    // GetProcAddress answers a name with the first row that has it.
    std::set<std::string> Seen;
    // Rows named A, B, A give two exports and a ShadowedExports of 1; the second A is counted but
    // not listed.
    for (const Vcl::Platform::TFileExport& Row : File.Exports) {
        if (!Seen.insert(Row.Name).second) {
            ++Report.ShadowedExports;
            continue;
        }
        Report.Exports.push_back({Row.Name, Row.Symbol.empty() ? std::string() : Demangled(Row.Symbol), Row.Code,
                                  Row.Imported, Row.Address});
    }
    // Byte order, as the names are: GetProcAddress compares bytes.
    std::stable_sort(Report.Exports.begin(), Report.Exports.end(),
                     [](const TExport& A, const TExport& B) { return A.Name < B.Name; });
    return Report;
}

namespace {

// The symbols of a unit's entries, as a module of the class library defines
// them: Fbpl1::Initialize() is _ZN5Fbpl110InitializeEv.
std::string EntrySymbol(const std::string& Unit, const char* Entry) {
    return "_ZN" + std::to_string(Unit.size()) + Unit + std::to_string(std::strlen(Entry)) + Entry + "Ev";
}

bool IsFile(const std::string& Path) {
    std::FILE* File = std::fopen(Path.c_str(), "rb");
    if (File) std::fclose(File);
    return File != nullptr;
}

// A path without a slash lies in the current directory, ".". For "/Name" the result is empty,
// which still works in FindUnitFaults, as it adds "/" before the file name.
std::string DirectoryOf(const std::string& Path) {
    const std::size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? "." : Path.substr(0, Slash);
}

// The units of a package that a module requiring it can run: those of its
// PACKAGEINFO whose entries it lets other modules bind to.
std::vector<std::string> ImportableUnits(const std::string& Path) {
    std::vector<std::string> Units;
    TModuleReport Package;
    try {
        Package = ReadModuleReport(Path);
    } catch (const EReadError&) {
        // A required library that is no package, such as a plain system library, is not an error
        // here: the empty list makes FindUnitFaults pass over it.
        return Units;
    }
    if (!Package.IsPackage()) return Units;
    const std::set<std::string> Exported(Package.DynamicExports.begin(), Package.DynamicExports.end());
    for (const Vcl::TPackageUnit& Unit : Package.PackageInfo->Contains)
        if (Exported.count(EntrySymbol(Unit.Name, "Initialize")) && Exported.count(EntrySymbol(Unit.Name, "Finalize")))
            Units.push_back(Unit.Name);
    return Units;
}

}  // namespace

// Finds required packages that offer units to other modules while this module's unit table runs
// none of them. A program that requires Dorvbpl1.bpl and has an imported row for
// _ZN5Fbpl110InitializeEv runs its unit Fbpl1, so there is no fault. One unit is enough, and a
// package that offers none is never a fault. An empty result can also mean that the module has no
// unit table.
std::vector<TUnitFault> FindUnitFaults(const TModuleReport& Report, const std::vector<std::string>& Directories) {
    std::vector<TUnitFault> Faults;
    if (!Report.HasUnitTable) return Faults;
    // Only imported rows count: a unit of the module's own may have the same name as a package's
    // unit.
    std::set<std::string> Run;
    for (const Vcl::Platform::TFileUnitRow& Row : Report.UnitTable)
        if (Row.Initialization.Imported) Run.insert(Row.Initialization.Symbol);
    // The first directory that has the file wins, so the order matters: the module's own search
    // path, then its directory, then the caller's directories.
    std::vector<std::string> Search = Report.SearchPath;
    Search.push_back(DirectoryOf(Report.FileName));
    Search.insert(Search.end(), Directories.begin(), Directories.end());
    for (const std::string& Needed : Report.Needed) {
        std::string Path;
        for (const std::string& Directory : Search)
            if (IsFile(Directory + "/" + Needed)) {
                Path = Directory + "/" + Needed;
                break;
            }
        // A library found nowhere is passed over, as nothing can be said about its units.
        if (Path.empty()) continue;
        const std::vector<std::string> Units = ImportableUnits(Path);
        const bool RunsOne = std::any_of(Units.begin(), Units.end(), [&](const std::string& Unit) {
            return Run.count(EntrySymbol(Unit, "Initialize")) != 0;
        });
        if (!Units.empty() && !RunsOne) Faults.push_back({Needed, Units});
    }
    return Faults;
}

std::string FaultText(const TUnitFault& Fault) {
    std::string Units;
    for (const std::string& Unit : Fault.Units) Units += (Units.empty() ? "" : ", ") + Unit;
    return "requires " + Fault.Package + " but runs none of its units: " + Units;
}

// Findings without KeepsMapped are for information and do not count; with no findings at all the
// answer is true.
bool TModuleReport::WillUnload() const {
    return std::none_of(UnloadFindings.begin(), UnloadFindings.end(),
                        [](const TUnloadFinding& Finding) { return Finding.KeepsMapped; });
}

// Only the name asked for is put in upper case, so "Form1" finds a resource stored as "FORM1", and
// one stored with small letters is not found. The pointer leads into Resources and is valid only
// while that vector is unchanged.
const TResource* TModuleReport::FindForm(const std::string& Name) const {
    for (const TResource& Resource : Resources)
        if (Resource.IsForm && Resource.Name.size() == Name.size() &&
            std::equal(Name.begin(), Name.end(), Resource.Name.begin(),
                       [](char A, char B) { return std::toupper(static_cast<unsigned char>(A)) == B; }))
            return &Resource;
    return nullptr;
}

// Names the function that starts exactly at Offset; an address inside a function does not match.
// The symbols come first, then the module's own exports, and an empty string means that neither
// has it.
std::string FunctionAt(const TModuleReport& Report, std::uint64_t Offset) {
    // The symbols are sorted by address.
    const auto Found =
        std::lower_bound(Report.Symbols.begin(), Report.Symbols.end(), Offset,
                         [](const Vcl::Platform::TFileSymbol& S, std::uint64_t A) { return S.Address < A; });
    if (Found != Report.Symbols.end() && Found->Address == Offset) return Demangled(Found->Name);
    for (const TExport& Export : Report.Exports)
        if (!Export.Imported && Export.Address == Offset) return Export.Name;
    return std::string();
}

// Each bit that has a name is cleared once it is listed, so the second loop reports just the rest:
// a left-over 0x20 becomes "bit 5". No set bit is dropped silently.
std::vector<std::string> PackageFlagNames(std::uint32_t Flags) {
    std::vector<std::string> Names;
    for (const Vcl::TNamedFlag& Flag : Vcl::PackageFlagNames)
        if (Flags & Flag.Bit) {
            Names.emplace_back(Flag.Name);
            Flags &= ~Flag.Bit;
        }
    for (int Bit = 0; Bit < 32; ++Bit)
        if (Flags & (1u << Bit)) Names.push_back("bit " + std::to_string(Bit));
    return Names;
}

// Works like PackageFlagNames, but gives a left-over bit as its value: bit 5 becomes "0x20".
std::vector<std::string> UnitFlagNames(std::uint8_t Flags) {
    std::vector<std::string> Names;
    unsigned Rest = Flags;
    for (const Vcl::TNamedFlag& Flag : Vcl::UnitFlagNames)
        if (Rest & Flag.Bit) {
            Names.emplace_back(Flag.Name);
            Rest &= ~Flag.Bit;
        }
    for (int Bit = 0; Bit < 8; ++Bit)
        if (Rest & (1u << Bit)) Names.push_back(Hex(1u << Bit, 2));
    return Names;
}

std::string ResourceTypeName(int Type) {
    for (const Vcl::TNamedResourceType& Named : Vcl::ResourceTypeNames)
        if (Named.Type == Type) return Named.Name;
    return std::to_string(Type);
}

const char* FindingName(TUnloadFinding::TWhat What) {
    switch (What) {
    case TUnloadFinding::UniqueSymbols: return "unique-symbols";
    case TUnloadFinding::NoDelete: return "nodelete";
    case TUnloadFinding::ThreadExitDestructors: return "thread-exit-destructors";
    case TUnloadFinding::ThreadLocalStorage: return "tls-segment";
    case TUnloadFinding::ExitHandlers: return "exit-handlers";
    }
    return "?";
}

// Gives a phrase without the module's name or a final full stop, for the caller to build into a
// sentence.
std::string FindingDetail(const TUnloadFinding& Finding) {
    switch (Finding.What) {
    case TUnloadFinding::UniqueSymbols:
        return "STB_GNU_UNIQUE symbols (" + Joined(Finding.Names) + "): glibc never unmaps a library that has one";
    case TUnloadFinding::NoDelete: return "the NODELETE flag (DF_1_NODELETE): the dynamic loader never unmaps it";
    case TUnloadFinding::ThreadExitDestructors:
        return "destructors of thread-local objects, registered through " + Finding.Through +
               ": glibc keeps the library until every thread that registered one has ended";
    case TUnloadFinding::ThreadLocalStorage:
        return "a TLS segment of " + std::to_string(Finding.Size) + " bytes" +
               (Finding.Names.empty() ? std::string() : " (" + Joined(Finding.Names) + ")") +
               ": unloaded with the library, unless destructors of its objects are registered";
    case TUnloadFinding::ExitHandlers:
        return "initializers (" + Joined(Finding.Names) + ") of a library that registers exit handlers through " +
               Finding.Through + ": glibc runs them when the library is unloaded";
    }
    return std::string();
}

}  // namespace Bplinfo
