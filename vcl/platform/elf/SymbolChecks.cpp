#include "platform/elf/ModuleFileChecks.hpp"

#include <algorithm>

namespace Vcl::Platform::ModuleFile {

namespace {

// The GNU hash table: its buckets start chains of symbols, each ending at an
// entry with its lowest bit set. The symbols it counts are all there are:
// the loader knows no other count. Chained: some bucket starts a chain.
TProblem CheckGnuHash(const TLoadImage& Image, std::uint64_t Address, std::uint64_t& Count, bool& Chained) {
    const unsigned char* Head = Image.BytesAt(Address, 16);
    if (!Head) return TableOutside;
    const auto Buckets = Load<std::uint32_t>(Head), Bias = Load<std::uint32_t>(Head + 4),
               Words = Load<std::uint32_t>(Head + 8);
    // The loader asserts the power of two, and divides by the buckets.
    if (Buckets == 0 || !IsPowerOfTwo(Words)) return "its symbol hash table is damaged";
    const unsigned char* Table = Image.BytesAt(Address, 16 + std::uint64_t{Words} * 8 + std::uint64_t{Buckets} * 4);
    if (!Table) return TableOutside;
    const unsigned char* BucketBytes = Table + 16 + std::uint64_t{Words} * 8;
    const std::uint64_t ChainsAt = Address + 16 + std::uint64_t{Words} * 8 + std::uint64_t{Buckets} * 4;
    std::uint32_t Last = 0;
    for (std::uint32_t B = 0; B < Buckets; ++B) {
        const auto First = Load<std::uint32_t>(BucketBytes + 4 * std::size_t{B});
        if (First != 0 && First < Bias) return "its symbol hash table is damaged";
        Last = std::max(Last, First);
    }
    Count = Bias;
    Chained = Last != 0;
    if (!Chained) return TProblem();
    // Every chain that starts before the last one ends where that one does
    // at the latest.
    for (std::uint64_t Index = Last;; ++Index) {
        const unsigned char* Entry = Image.BytesAt(ChainsAt + (Index - Bias) * 4, 4);
        if (!Entry) return TableOutside;
        if (Load<std::uint32_t>(Entry) & 1) {
            Count = Index + 1;
            return TProblem();
        }
    }
}

TProblem CheckSysvHash(const TLoadImage& Image, std::uint64_t Address, std::uint64_t& Count) {
    const unsigned char* Head = Image.BytesAt(Address, 8);
    if (!Head) return TableOutside;
    const auto Buckets = Load<std::uint32_t>(Head), Chains = Load<std::uint32_t>(Head + 4);
    const unsigned char* Table = Image.BytesAt(Address + 8, (std::uint64_t{Buckets} + Chains) * 4);
    if (!Table) return TableOutside;
    for (std::uint64_t I = 0; I < std::uint64_t{Buckets} + Chains; ++I)
        if (Load<std::uint32_t>(Table + 4 * I) >= Chains) return "its symbol hash table is damaged";
    Count = Chains;
    return TProblem();
}

// The highest symbol that a relocation names, plus one. The dynamic
// section's check has found both tables inside the image.
std::uint64_t SymbolsRelocated(const TLoadImage& Image, const TDynamic& Dynamic) {
    std::uint64_t Highest = 0;
    for (const auto& [Table, Size] : {std::pair{DT_RELA, DT_RELASZ}, std::pair{DT_JMPREL, DT_PLTRELSZ}}) {
        if (!Dynamic.Has(Table)) continue;
        const unsigned char* Bytes = Image.BytesAt(Dynamic.Get(Table), Dynamic.Get(Size));
        for (std::uint64_t At = 0; At + sizeof(Elf64_Rela) <= Dynamic.Get(Size); At += sizeof(Elf64_Rela))
            Highest = std::max<std::uint64_t>(Highest, ELF64_R_SYM(Load<Elf64_Rela>(Bytes + At).r_info) + 1);
    }
    return Highest;
}

}  // namespace

TProblem CheckSymbolTables(const TLoadImage& Image, const TDynamic& Dynamic, TSymbols& Symbols) {
    std::uint64_t Count = 0;
    // The loader looks symbols up in the GNU table when there is one.
    bool Chained = true;
    if (Dynamic.Has(DT_GNU_HASH)) {
        if (TProblem Problem = CheckGnuHash(Image, Dynamic.Get(DT_GNU_HASH), Count, Chained)) return Problem;
    }
    if (Dynamic.Has(DT_HASH)) {
        std::uint64_t Chains = 0;
        if (TProblem Problem = CheckSysvHash(Image, Dynamic.Get(DT_HASH), Chains)) return Problem;
        if (!Dynamic.Has(DT_GNU_HASH)) Count = Chains;
    }
    // A GNU table without chains hashes no symbol, and its count is what the
    // linker wrote there (1, for a library that exports nothing): the symbols
    // are then those that the relocations name.
    if (!Chained) {
        const std::uint64_t Relocated = SymbolsRelocated(Image, Dynamic);
        if (Relocated > Count && !Image.BytesAt(Dynamic.Get(DT_SYMTAB), Relocated * sizeof(Elf64_Sym)))
            return "a relocation names a symbol outside its symbol table";
        Count = std::max(Count, Relocated);
    }
    const unsigned char* Table = Image.BytesAt(Dynamic.Get(DT_SYMTAB), Count * sizeof(Elf64_Sym));
    if (!Table && Count > 0) return TableOutside;
    const unsigned char* Strings = Image.BytesAt(Dynamic.Get(DT_STRTAB), Dynamic.Get(DT_STRSZ));
    // Every name the loader reads ends inside the table.
    if (Dynamic.Get(DT_STRSZ) == 0 || Strings[Dynamic.Get(DT_STRSZ) - 1] != 0)
        return "its string table does not end with a zero byte";
    Symbols.Table = Table;
    Symbols.Count = Count;
    Symbols.Strings = reinterpret_cast<const char*>(Strings);
    Symbols.StringsSize = Dynamic.Get(DT_STRSZ);
    return TProblem();
}

TProblem CheckSymbols(const TLoadImage& Image, const TSymbols& Symbols, const TSegments& Segments) {
    for (std::uint64_t I = 0; I < Symbols.Count; ++I) {
        const auto Symbol = Load<Elf64_Sym>(Symbols.Table + I * sizeof(Elf64_Sym));
        if (Symbol.st_name >= Symbols.StringsSize) return "the name of a symbol lies outside its string table";
        // The loader binds an undefined symbol that binds locally to the
        // module's own address 0.
        if (I > 0 && Symbol.st_shndx == SHN_UNDEF &&
            ((ELF64_ST_BIND(Symbol.st_info) != STB_GLOBAL && ELF64_ST_BIND(Symbol.st_info) != STB_WEAK) ||
             ELF64_ST_VISIBILITY(Symbol.st_other) != STV_DEFAULT))
            return "an undefined symbol is bound to the module itself";
        if (Symbol.st_shndx == SHN_UNDEF || Symbol.st_shndx >= SHN_LORESERVE) continue;
        const int Type = ELF64_ST_TYPE(Symbol.st_info);
        if (Type == STT_TLS) {
            if (Segments.ThreadLocal < 0 || Symbol.st_value > Segments.Headers[Segments.ThreadLocal].p_memsz)
                return "a thread-local symbol lies outside its thread-local storage";
        } else if (Type == STT_GNU_IFUNC) {
            // The loader calls it to learn the symbol's address.
            if (!Image.IsCode(Symbol.st_value)) return "an indirect function lies outside its code";
        } else if (!Image.SegmentHolding(Symbol.st_value, 0)) {
            return "a symbol lies outside its loaded segments";
        }
    }
    return TProblem();
}

}  // namespace Vcl::Platform::ModuleFile
