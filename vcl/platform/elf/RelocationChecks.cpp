#include "platform/elf/ModuleFileChecks.hpp"

#include <algorithm>

namespace Vcl::Platform::ModuleFile {

namespace {

// The bytes that a relocation of this type writes, or 0 for a type that the
// loader does not know on x86-64.
unsigned WidthOf(std::uint32_t Type) {
    switch (Type) {
    case R_X86_64_NONE: return 1;
    case R_X86_64_64:
    case R_X86_64_GLOB_DAT:
    case R_X86_64_JUMP_SLOT:
    case R_X86_64_RELATIVE:
    case R_X86_64_DTPMOD64:
    case R_X86_64_DTPOFF64:
    case R_X86_64_TPOFF64:
    case R_X86_64_IRELATIVE:
    case R_X86_64_SIZE64:
    case R_X86_64_COPY: return 8;
    case R_X86_64_32:
    case R_X86_64_PC32:
    case R_X86_64_SIZE32: return 4;
    case R_X86_64_TLSDESC: return 16;
    default: return 0;
    }
}

// What a relocation says of the symbol it names: of the kind that its type
// stores, with no offset into a function, and thread-local storage where the
// module has it.
TProblem CheckNamedSymbol(const TLoadImage& Image, const Elf64_Rela& R, const TSymbols& Symbols, bool ThreadLocal) {
    const auto Type = static_cast<std::uint32_t>(ELF64_R_TYPE(R.r_info));
    const auto Symbol = static_cast<std::uint32_t>(ELF64_R_SYM(R.r_info));
    // The loader reads the size of the symbol it found, and finds none for
    // a weak one that no module defines.
    if (Type == R_X86_64_SIZE32 || Type == R_X86_64_SIZE64) {
        const auto Named = Load<Elf64_Sym>(Symbols.Table + std::uint64_t{Symbol} * sizeof(Elf64_Sym));
        if (Named.st_shndx == SHN_UNDEF && ELF64_ST_BIND(Named.st_info) == STB_WEAK)
            return "a relocation takes the size of a symbol that may be missing";
    }
    // A slot of the procedure linkage table is called: it holds a function,
    // and one of the module's own lies in its code.
    if (Type == R_X86_64_JUMP_SLOT) {
        const auto Named = Load<Elf64_Sym>(Symbols.Table + std::uint64_t{Symbol} * sizeof(Elf64_Sym));
        const int Kind = ELF64_ST_TYPE(Named.st_info);
        if ((Kind != STT_FUNC && Kind != STT_GNU_IFUNC && Kind != STT_NOTYPE) ||
            (Named.st_shndx != SHN_UNDEF && Named.st_shndx < SHN_LORESERVE && !Image.IsCode(Named.st_value)))
            return "a relocation of its procedure linkage table names a symbol that is no function";
    }
    // The global offset table's words are aligned; the loader and the
    // code that reads them take them as they are.
    if ((Type == R_X86_64_GLOB_DAT || Type == R_X86_64_JUMP_SLOT || Type == R_X86_64_DTPMOD64 ||
         Type == R_X86_64_DTPOFF64 || Type == R_X86_64_TPOFF64 || Type == R_X86_64_TLSDESC) &&
        R.r_offset % 8 != 0)
        return "a relocation of its global offset table is not aligned";
    // A pointer to a function is to its start.
    if (Symbol > 0 && R.r_addend != 0 &&
        (Type == R_X86_64_64 || Type == R_X86_64_GLOB_DAT || Type == R_X86_64_JUMP_SLOT) &&
        ELF64_ST_TYPE(Load<Elf64_Sym>(Symbols.Table + std::uint64_t{Symbol} * sizeof(Elf64_Sym)).st_info) == STT_FUNC)
        return "a relocation points into the middle of a function";
    // These store a symbol's address: without a symbol the loader stores
    // the module's own base.
    if (Symbol == 0 &&
        (Type == R_X86_64_64 || Type == R_X86_64_GLOB_DAT || Type == R_X86_64_JUMP_SLOT || Type == R_X86_64_32 ||
         Type == R_X86_64_PC32 || Type == R_X86_64_SIZE32 || Type == R_X86_64_SIZE64 || Type == R_X86_64_COPY))
        return "a relocation names no symbol";
    // A thread-local relocation names thread-local storage, of the module
    // itself (symbol 0) or of a symbol; the loader divides by the
    // alignment of the storage of the module that has it.
    const bool ThreadLocalType =
        Type == R_X86_64_DTPMOD64 || Type == R_X86_64_DTPOFF64 || Type == R_X86_64_TPOFF64 || Type == R_X86_64_TLSDESC;
    if (Symbol > 0 && Symbol < Symbols.Count && Type != R_X86_64_NONE && Type != R_X86_64_RELATIVE &&
        Type != R_X86_64_IRELATIVE) {
        const auto Named = Load<Elf64_Sym>(Symbols.Table + std::uint64_t{Symbol} * sizeof(Elf64_Sym));
        if (ThreadLocalType != (ELF64_ST_TYPE(Named.st_info) == STT_TLS))
            return ThreadLocalType ? "a thread-local relocation names a symbol that is not thread-local"
                                   : "a relocation names thread-local storage as an address";
        if (ThreadLocalType && Named.st_shndx != SHN_UNDEF && !ThreadLocal)
            return "a thread-local relocation names storage that the module does not have";
    }
    if (ThreadLocalType && Symbol == 0 && !ThreadLocal)
        return "a thread-local relocation names storage that the module does not have";
    return TProblem();
}

// Procedures: the relocations of the procedure linkage table, whose slots
// lie in order after the three reserved words at Slots.
TProblem CheckRelocationTable(const TLoadImage& Image, const unsigned char* Bytes, std::uint64_t Count,
                              const TSymbols& Symbols, std::uint64_t Relative, bool Program, bool Procedures,
                              std::uint64_t Slots, bool ThreadLocal, const Elf64_Phdr& Dynamic,
                              TRelocations& Relocations) {
    std::uint64_t SlotCount = 0;
    if (Procedures)
        for (std::uint64_t I = 0; I < Count; ++I) {
            const auto Type = ELF64_R_TYPE(Load<Elf64_Rela>(Bytes + I * sizeof(Elf64_Rela)).r_info);
            SlotCount += Type == R_X86_64_JUMP_SLOT || Type == R_X86_64_IRELATIVE;
        }
    for (std::uint64_t I = 0; I < Count; ++I) {
        const auto R = Load<Elf64_Rela>(Bytes + I * sizeof(Elf64_Rela));
        const auto Type = static_cast<std::uint32_t>(ELF64_R_TYPE(R.r_info));
        const auto Symbol = static_cast<std::uint32_t>(ELF64_R_SYM(R.r_info));
        // The loader applies the first DT_RELACOUNT entries as relative ones,
        // asserting their type.
        if (I < Relative && Type != R_X86_64_RELATIVE) return "its count of relative relocations is wrong";
        const unsigned Width = WidthOf(Type);
        if (Width == 0) return "a relocation is of a type that the loader does not know on x86-64";
        // The procedure linkage table holds the addresses of functions: any
        // other relocation there would leave a slot unrelocated.
        if (Procedures && Type != R_X86_64_JUMP_SLOT && Type != R_X86_64_IRELATIVE && Type != R_X86_64_TLSDESC)
            return "a relocation of its procedure linkage table is of a type that the table does not use";
        if (Type == R_X86_64_COPY && !Program) return "a copy relocation, which only programs have";
        if (Type == R_X86_64_NONE) continue;
        if (!Image.IsWritable(R.r_offset, Width)) return "a relocation patches memory outside its writable segments";
        // Moved off its slot, it would leave the slot unrelocated.
        if (Procedures && Type != R_X86_64_TLSDESC &&
            (R.r_offset < Slots + 24 || (R.r_offset - Slots) % 8 != 0 || (R.r_offset - Slots - 24) / 8 >= SlotCount))
            return "a relocation of its procedure linkage table patches another place than a slot of the table";
        if (Symbol >= Symbols.Count) return "a relocation names a symbol outside its symbol table";
        // The loader reads the dynamic section again after relocating: its
        // initializers, among others, would be where a relocation put them.
        if (Dynamic.p_memsz && R.r_offset + Width > Dynamic.p_vaddr && R.r_offset < Dynamic.p_vaddr + Dynamic.p_memsz)
            return "a relocation patches its dynamic section";
        if (TProblem Problem = CheckNamedSymbol(Image, R, Symbols, ThreadLocal)) return Problem;
        // What a relative relocation stores is an address of the image.
        if (Type == R_X86_64_RELATIVE && !Image.SegmentHolding(static_cast<std::uint64_t>(R.r_addend), 0))
            return "a relocation points outside its loaded segments";
        // The loader calls the function at the addend to learn the address.
        if (Type == R_X86_64_IRELATIVE && !Image.IsCode(static_cast<std::uint64_t>(R.r_addend)))
            return "an indirect function lies outside its code";
        Relocations.push_back({R.r_offset, Type, Symbol, R.r_addend});
    }
    return TProblem();
}

// Relative relocations packed as RELR: an address, then bitmaps of the words
// after it that are relocated too.
TProblem CheckPackedRelocations(const TLoadImage& Image, const unsigned char* Bytes, std::uint64_t Count) {
    std::uint64_t Next = 0;
    bool Started = false;
    for (std::uint64_t I = 0; I < Count; ++I) {
        const auto Entry = Load<std::uint64_t>(Bytes + 8 * I);
        if ((Entry & 1) == 0) {
            if (!Image.IsWritable(Entry, 8)) return "a relocation patches memory outside its writable segments";
            Next = Entry + 8;
            Started = true;
            continue;
        }
        if (!Started) return "a relocation patches memory outside its writable segments";
        for (int Bit = 1; Bit < 64; ++Bit)
            if ((Entry >> Bit & 1) && !Image.IsWritable(Next + 8 * static_cast<std::uint64_t>(Bit - 1), 8))
                return "a relocation patches memory outside its writable segments";
        Next += 63 * 8;
    }
    return TProblem();
}

const char* SymbolName(const TSymbols& Symbols, std::uint32_t Index) {
    const auto Symbol = Load<Elf64_Sym>(Symbols.Table + Index * sizeof(Elf64_Sym));
    return Symbol.st_name < Symbols.StringsSize ? Symbols.Strings + Symbol.st_name : "";
}

// Dynamic thread-local storage is found by a module number and an offset in
// it, two words side by side, each set by a relocation of its own; the code
// hands both to __tls_get_addr, which asserts that the number is one the
// loader gave. So the offset's word follows a number's. A module that calls
// __tls_get_addr without any number relocated for it hands it numbers of its
// own making: sound where it reaches thread-local storage some other way too,
// at offsets of the static block (initial-exec, as the C library does) or
// through descriptors; without either, the number it hands over is one that
// a relocation was to give.
TProblem CheckThreadLocalRelocations(const TSymbols& Symbols, const TRelocations& Sorted) {
    bool Numbers = false, OtherWays = false, CallsForStorage = false;
    for (std::size_t I = 0; I < Sorted.size(); ++I) {
        const TRelocation& R = Sorted[I];
        Numbers = Numbers || R.Type == R_X86_64_DTPMOD64;
        OtherWays = OtherWays || R.Type == R_X86_64_TPOFF64 || R.Type == R_X86_64_TLSDESC;
        if (R.Type == R_X86_64_DTPOFF64 &&
            (I == 0 || Sorted[I - 1].Type != R_X86_64_DTPMOD64 || Sorted[I - 1].Offset + 8 != R.Offset))
            return "a thread-local relocation gives an offset without the number of its module";
        if (R.Symbol != 0 && std::strcmp(SymbolName(Symbols, R.Symbol), "__tls_get_addr") == 0) CallsForStorage = true;
    }
    if (CallsForStorage && !Numbers && !OtherWays)
        return "it asks for thread-local storage, but no relocation gives the number of a module";
    return TProblem();
}

}  // namespace

TProblem CheckRelocations(const TLoadImage& Image, const TDynamic& Dynamic, const TSymbols& Symbols, bool Program,
                          bool ThreadLocal, const Elf64_Phdr& Segment, TRelocations& Relocations) {
    // No room reserved from the sizes that the dynamic section gives: they are
    // checked against the file only as each table is read.
    Relocations.clear();
    if (Dynamic.Has(DT_RELA)) {
        const std::uint64_t Count = Dynamic.Get(DT_RELASZ) / sizeof(Elf64_Rela);
        if (TProblem Problem =
                CheckRelocationTable(Image, Image.BytesAt(Dynamic.Get(DT_RELA), Dynamic.Get(DT_RELASZ)), Count, Symbols,
                                     Dynamic.Get(DT_RELACOUNT), Program, false, 0, ThreadLocal, Segment, Relocations))
            return Problem;
    }
    // The loader applies these only when it is told that they are RELA.
    if (Dynamic.Has(DT_JMPREL) != Dynamic.Has(DT_PLTREL))
        return "its dynamic section names relocations of its procedure linkage table without their kind, or a kind "
               "without them";
    if (Dynamic.Has(DT_JMPREL)) {
        if (!Dynamic.Has(DT_PLTGOT))
            return "its dynamic section names relocations of its procedure linkage table but not the table";
        const std::uint64_t Count = Dynamic.Get(DT_PLTRELSZ) / sizeof(Elf64_Rela);
        if (TProblem Problem = CheckRelocationTable(
                Image, Image.BytesAt(Dynamic.Get(DT_JMPREL), Dynamic.Get(DT_PLTRELSZ)), Count, Symbols, 0, Program,
                true, Dynamic.Get(DT_PLTGOT), ThreadLocal, Segment, Relocations))
            return Problem;
    }
    // A linker patches each place once: a relocation moved onto the place of
    // another leaves its own place unrelocated.
    std::sort(Relocations.begin(), Relocations.end(),
              [](const TRelocation& A, const TRelocation& B) { return A.Offset < B.Offset; });
    if (TProblem Problem = CheckThreadLocalRelocations(Symbols, Relocations)) return Problem;
    for (std::size_t I = 1; I < Relocations.size(); ++I)
        if (Relocations[I - 1].Offset + WidthOf(Relocations[I - 1].Type) > Relocations[I].Offset)
            return "two relocations patch the same memory";
    if (Dynamic.Has(DT_RELR))
        return CheckPackedRelocations(Image, Image.BytesAt(Dynamic.Get(DT_RELR), Dynamic.Get(DT_RELRSZ)),
                                      Dynamic.Get(DT_RELRSZ) / 8);
    return TProblem();
}

}  // namespace Vcl::Platform::ModuleFile
