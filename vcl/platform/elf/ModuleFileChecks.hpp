// The checks of a module's file before the dynamic loader sees it. The loader
// trusts what it reads before any code of the module runs (the program
// headers, the dynamic section and every table that it names) and follows
// each address and index in them without a bound; so each of these reads one
// table or one property, from the file's bytes alone, and says what is wrong
// with it, or nothing. Each table's checks lie in a file of their own:
// ProgramHeaderChecks.cpp, DynamicSectionChecks.cpp, SymbolChecks.cpp (the
// symbols and their hash tables), RelocationChecks.cpp, VersionChecks.cpp,
// InitializerChecks.cpp (with the class library's table of exported names);
// ModuleFileChecks.cpp runs them in order.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "problem/Problem.hpp"

namespace Vcl::Platform::ModuleFile {

// What the checks share.
inline bool Within(std::uint64_t Offset, std::uint64_t Size, std::uint64_t Whole) {
    return Offset <= Whole && Size <= Whole - Offset;
}
inline bool IsPowerOfTwo(std::uint64_t Value) { return Value != 0 && (Value & (Value - 1)) == 0; }
// A value of the file, which may lie unaligned.
template <typename T>
T Load(const unsigned char* Bytes) {
    T Value;
    std::memcpy(&Value, Bytes, sizeof Value);
    return Value;
}
inline constexpr const char* TableOutside = "a table of its dynamic section lies outside its loaded segments";

struct TLoadSegment {
    std::uint64_t Offset, FileSize, Address, MemorySize;
    bool Executable, Writable, Readable;
};

// The file's bytes as the loader maps them: at an address of the image, the
// bytes of the segment that holds it.
class TLoadImage {
public:
    TLoadImage(const unsigned char* File, std::uint64_t FileSize) : File(File), FileSize(FileSize) {}

    // The loaded segment whose memory holds Size bytes at Address, or null.
    const TLoadSegment* SegmentHolding(std::uint64_t Address, std::uint64_t Size) const {
        for (const TLoadSegment& S : Loads)
            if (Address >= S.Address && Within(Address - S.Address, Size, S.MemorySize)) return &S;
        return nullptr;
    }
    // The bytes of the file that the loader maps at Address, when all Size
    // of them come from the file and are mapped readable; null otherwise.
    const unsigned char* BytesAt(std::uint64_t Address, std::uint64_t Size) const {
        for (const TLoadSegment& S : Loads)
            if (S.Readable && Address >= S.Address && Within(Address - S.Address, Size, S.FileSize))
                return File + S.Offset + (Address - S.Address);
        return nullptr;
    }
    bool IsCode(std::uint64_t Address) const {
        const TLoadSegment* S = SegmentHolding(Address, 1);
        return S && S->Executable;
    }
    bool IsWritable(std::uint64_t Address, std::uint64_t Size) const {
        const TLoadSegment* S = SegmentHolding(Address, Size);
        return S && S->Writable;
    }

    const unsigned char* const File;
    const std::uint64_t FileSize;
    std::vector<TLoadSegment> Loads;  // in the order of their addresses
};

// The segments that the loader reads besides the loaded ones.
struct TSegments {
    std::vector<Elf64_Phdr> Headers;     // all of them, as in the file
    int Dynamic = -1, ThreadLocal = -1;  // indexes of Headers, or -1
};

// The program headers: every loaded segment inside the file, aligned, of a
// size that a package may take, in order and apart; every other segment that
// the loader reads inside them. Fills Image.Loads and Segments.
TProblem CheckProgramHeaders(const Elf64_Ehdr& Header, TLoadImage& Image, TSegments& Segments);

// The dynamic section, by the first entry of each tag, as the loader keeps it.
struct TDynamic {
    static constexpr int Slots = 64;
    std::uint64_t Value[Slots] = {};
    std::uint64_t Present = 0;  // a bit for each slot that the section fills
    std::uint64_t Flags1 = 0;
    std::vector<std::uint64_t> Names;   // offsets of the names of modules and paths in the string table
    std::vector<std::uint64_t> Needed;  // of the required modules alone

    bool Has(std::int64_t Tag) const {
        const int S = Slot(Tag);
        return S >= 0 && (Present >> S & 1);
    }
    std::uint64_t Get(std::int64_t Tag) const {
        const int S = Slot(Tag);
        return S >= 0 && (Present >> S & 1) ? Value[S] : 0;
    }
    // The slot of a tag that the checks read, or -1.
    static int Slot(std::int64_t Tag);
};

// The dynamic section and the tables it names, each in the loaded segments
// with the entries that give their sizes. Fills Dynamic.
TProblem CheckDynamicSection(const TLoadImage& Image, const Elf64_Phdr& Segment, TDynamic& Dynamic);

// What the checks of the tables learn of the symbols.
struct TSymbols {
    const unsigned char* Table = nullptr;  // of Elf64_Sym, maybe unaligned
    std::uint64_t Count = 0;               // as the hash tables tell it: the loader knows no other
    const char* Strings = nullptr;
    std::uint64_t StringsSize = 0;
};

// The hash tables in bounds, their chains ending inside the symbol table;
// the symbol table and the string table they index.
TProblem CheckSymbolTables(const TLoadImage& Image, const TDynamic& Dynamic, TSymbols& Symbols);
// Every symbol named inside the string table; every defined one inside the
// image, an indirect function inside its code.
TProblem CheckSymbols(const TLoadImage& Image, const TSymbols& Symbols, const TSegments& Segments);
// The relocations of RELA and JMPREL, by the place they patch.
struct TRelocation {
    std::uint64_t Offset;
    std::uint32_t Type, Symbol;
    std::int64_t Addend;
};
using TRelocations = std::vector<TRelocation>;

// Every relocation of a type that the loader knows for x86-64, patching
// writable memory that no other one patches (nor the dynamic segment,
// Segment), naming a symbol of the symbol table. Fills Relocations, in the
// order of their places.
TProblem CheckRelocations(const TLoadImage& Image, const TDynamic& Dynamic, const TSymbols& Symbols, bool Program,
                          bool ThreadLocal, const Elf64_Phdr& Segment, TRelocations& Relocations);
// The version tables: their records inside the image, linked forward to an
// end, naming required modules; every symbol's version one they give.
TProblem CheckVersions(const TLoadImage& Image, const TDynamic& Dynamic, const TSymbols& Symbols);

// What the checks learned of a file, for those that follow.
struct TVetting {
    TSegments Segments;
    TDynamic Dynamic;
    TSymbols Symbols;
    TRelocations Relocations;
    bool Program = false;  // a program, read whole: fixed addresses and copy relocations are its own
};

// DT_INIT, DT_FINI and every entry of the initializer and finalizer arrays,
// as relocated, inside executable segments.
TProblem CheckInitializers(const TLoadImage& Image, const TVetting& Vetting);

// DT_INIT and DT_FINI where the sections that the linker made for them begin
// (.init, .fini, when the file has section headers), or where a function of
// the dynamic symbol table or of the unwinding table's index does (a module
// linked with an entry of its own): inside code, but in the middle of a
// function, they would run half of one.
TProblem CheckInitializerEntries(const TLoadImage& Image, const TVetting& Vetting,
                                 std::optional<std::uint64_t> InitSection, std::optional<std::uint64_t> FiniSection);

// The module's table of exported names (the section vcl_exports, which the
// class library reads once the loader has relocated it): rows of a name and
// an address, each name a text inside the image, each address in the image.
TProblem CheckExportTable(const TLoadImage& Image, const TVetting& Vetting, std::uint64_t Address, std::uint64_t Size);

// All the checks before loading, in order, on a file whose ELF header is
// sound, but for the export table, which is found by its section.
TProblem CheckForLoading(const Elf64_Ehdr& Header, TLoadImage& Image, TVetting& Vetting);

}  // namespace Vcl::Platform::ModuleFile
