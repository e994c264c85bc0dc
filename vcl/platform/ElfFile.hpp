// What the file of a module says about itself, read without loading it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "problem/Problem.hpp"

namespace Vcl::Platform {

// Something in a module's file that bears on whether unloading the module
// takes it out of the process.
struct TUnloadFinding {
    enum TWhat {
        UniqueSymbols,          // STB_GNU_UNIQUE symbols, named in Names
        NoDelete,               // the DF_1_NODELETE flag
        ThreadExitDestructors,  // destructors of thread-local objects, registered through Through
        ThreadLocalStorage,     // a TLS segment of Size bytes; its variables in Names
        ExitHandlers,           // initializers (Names) of a module that registers exit handlers through Through
    };
    TWhat What;
    bool KeepsMapped;  // glibc leaves a module with it mapped after its last dlclose
    std::vector<std::string> Names;
    std::string Through;
    std::uint64_t Size = 0;
};

// One row of a module's own table of exported names, read from the file.
struct TFileExport {
    std::string Name;           // as GetProcAddress knows it
    std::uint64_t Address = 0;  // relative to the module's load address
    std::string Symbol;         // the ELF symbol at that address, mangled; empty when there is none
    bool Code = false;          // the address lies in an executable segment
    bool Imported = false;      // the row names a symbol of another module
};

// One entry of a row of a module's unit table, read from the file.
struct TFileUnitEntry {
    std::uint64_t Address = 0;  // relative to the module's load address
    std::string Symbol;         // the function, mangled; empty when the file names nothing there
    bool Imported = false;      // a function of another module: Symbol is the name it binds to
};

struct TFileUnitRow {
    TFileUnitEntry Initialization, Finalization;
};

struct TFileSymbol {
    std::uint64_t Address, Size;
    std::string Name;  // mangled
};

// What a symbol is, as a symbol table says.
enum class TSymbolKind { Untyped, Function, Data, ThreadLocal };

// A symbol that a module imports, as its own dynamic symbol table declares it.
// Its texts end with a zero byte; read from a file, they lie in the file's
// TModuleFile::ImportNames.
struct TFileImport {
    const char* Name;     // mangled
    const char* Version;  // the version it asks for; empty for none
    TSymbolKind Kind = TSymbolKind::Untyped;
    std::uint64_t Size = 0;  // 0 where the file gives none, as linkers write it
};

struct TModuleFile {
    enum TKind {
        SharedLibrary,  // a 64-bit x86-64 shared library, sound as far as its headers go
        Unreadable,     // the file cannot be opened or read
        NotElf,
        WrongClass,  // a 32-bit ELF file
        WrongByteOrder,
        WrongMachine,
        ObjectFile,
        Program,
        OtherType,  // a core dump or an ELF file of an unknown type
        Damaged,    // headers, segments or sections that lie outside the file
    };
    TKind Kind = Unreadable;
    std::string Problem;              // what is wrong, for every kind but SharedLibrary
    std::vector<std::string> Needed;  // the modules it requires (DT_NEEDED)
    bool HasResources = false;
    std::vector<unsigned char> Resources;  // its resource section
    // For loading, only the findings that keep a module mapped (unique
    // symbols, NODELETE, destructors of thread-local objects); read whole,
    // every one.
    std::vector<TUnloadFinding> UnloadFindings;
    // Every undefined dynamic symbol that has a name. Their texts lie in
    // ImportNames, a copy of the file's string table that copies of this
    // share.
    std::vector<TFileImport> ImportedSymbols;
    std::shared_ptr<const std::string> ImportNames;

    // The rest is read only when the file is read whole.
    bool HasExportTable = false;
    std::vector<TFileExport> Exports;         // in the order of the table
    std::vector<TFileSymbol> Symbols;         // defined functions and variables, by address
    std::vector<std::string> Imports;         // the undefined dynamic symbols
    std::vector<std::string> DynamicExports;  // the defined dynamic symbols: what other modules may bind to
    // Where the dynamic loader looks first for the modules it requires: its
    // DT_RUNPATH (or DT_RPATH), each directory with $ORIGIN made the file's.
    std::vector<std::string> SearchPath;
    // The unit table that the module runs (a package's through "Initialize",
    // a program's at its start), when the file shows where it lies.
    bool HasUnitTable = false;
    std::vector<TFileUnitRow> UnitTable;
};

// What the package loader needs to know of a file before the dynamic loader
// sees it: a program is refused at its header, a file that the loader could
// not read safely as damaged. A function of the file's bytes alone. The whole
// reading is ReadModuleFile, in elf/ModuleFileReader.hpp.
TModuleFile InspectModuleFile(const std::string& Path);

// Whether each import of the file would bind, in this process as it is now, to
// a symbol of the kind and the size that the file declares for it: the loader
// binds by name and version alone, so that a function import damaged into the
// name of a variable would be bound to the variable, and called. Each import
// is looked up as the loader binds a library that it opens for the library's
// own use: the program, what it was linked with and what was opened for all,
// then the modules that the file requires, where they are loaded already. An
// import that only a module not loaded yet could give, or none, is left to the
// loader, and so is one of thread-local storage. Says which import would bind
// to what, and where.
TProblem CheckImportBindings(const TModuleFile& File);

// The module that the file's version requirements name for a version of the
// symbols it imports (the SONAME of what it was linked against), or empty.
std::string ModuleOfNeededVersion(const std::string& Path, const std::string& Version);

// The finding of this kind, or null.
const TUnloadFinding* FindUnloadFinding(const TModuleFile& File, TUnloadFinding::TWhat What) noexcept;

}  // namespace Vcl::Platform
