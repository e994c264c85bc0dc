#include "platform/elf/ModuleFileChecks.hpp"

#include <algorithm>
#include <optional>
#include <cstring>
#include <iterator>

namespace Vcl::Platform::ModuleFile {

namespace {

bool Within(std::uint64_t Offset, std::uint64_t Size, std::uint64_t Whole) {
    return Offset <= Whole && Size <= Whole - Offset;
}

bool IsPowerOfTwo(std::uint64_t Value) { return Value != 0 && (Value & (Value - 1)) == 0; }

template <typename T>
T Load(const unsigned char* Bytes) {
    T Value;
    std::memcpy(&Value, Bytes, sizeof Value);
    return Value;
}

// More memory than any package needs. When the loader cannot map all of a
// segment it fails but leaves what it mapped behind, so a file that asks for
// more is refused before the loader sees it.
constexpr std::uint64_t LargestImage = std::uint64_t{256} << 20;

// More records in a version table than any module has: the loader follows
// their links without a bound.
constexpr int MostVersionRecords = 4096;

const std::string TableOutside = "a table of its dynamic section lies outside its loaded segments";

}  // namespace

const TLoadSegment* TLoadImage::SegmentHolding(std::uint64_t Address, std::uint64_t Size) const {
    for (const TLoadSegment& S : Loads)
        if (Address >= S.Address && Within(Address - S.Address, Size, S.MemorySize)) return &S;
    return nullptr;
}

const unsigned char* TLoadImage::BytesAt(std::uint64_t Address, std::uint64_t Size) const {
    // What the loader reads must be mapped readable.
    for (const TLoadSegment& S : Loads)
        if (S.Readable && Address >= S.Address && Within(Address - S.Address, Size, S.FileSize))
            return File + S.Offset + (Address - S.Address);
    return nullptr;
}

bool TLoadImage::IsCode(std::uint64_t Address) const {
    const TLoadSegment* S = SegmentHolding(Address, 1);
    return S && S->Executable;
}

bool TLoadImage::IsWritable(std::uint64_t Address, std::uint64_t Size) const {
    const TLoadSegment* S = SegmentHolding(Address, Size);
    return S && S->Writable;
}

// --- Program headers -------------------------------------------------------------

namespace {

// A segment that the loader reads from the mapped image, inside a loaded
// segment; with its file part from the file, where the loader copies it.
bool InsideImage(const TLoadImage& Image, const Elf64_Phdr& P) {
    const TLoadSegment* Holder = Image.SegmentHolding(P.p_vaddr, P.p_memsz);
    if (!Holder || P.p_filesz > P.p_memsz) return false;
    return P.p_filesz == 0 ||
           (Image.BytesAt(P.p_vaddr, P.p_filesz) && P.p_offset == Holder->Offset + (P.p_vaddr - Holder->Address));
}

// The notes of a note segment, each inside it: the loader walks them for
// the properties of the module.
bool NotesInside(const TLoadImage& Image, const Elf64_Phdr& P) {
    const unsigned char* Bytes = Image.BytesAt(P.p_vaddr, P.p_memsz);
    if (!Bytes) return false;
    const std::uint64_t Align = P.p_align == 8 ? 8 : 4;
    const auto Up = [&](std::uint64_t Size) { return (Size + Align - 1) & ~(Align - 1); };
    for (std::uint64_t At = 0; At < P.p_memsz;) {
        if (P.p_memsz - At < sizeof(Elf64_Nhdr)) return false;
        const auto Note = Load<Elf64_Nhdr>(Bytes + At);
        // The description starts, and the next note, at the alignment.
        const std::uint64_t Description = Up(sizeof(Elf64_Nhdr) + std::uint64_t{Note.n_namesz});
        const std::uint64_t Next = Up(Description + Note.n_descsz);
        if (!Within(At, Next, P.p_memsz) && !Within(At, Description + Note.n_descsz, P.p_memsz)) return false;
        At += Next;
    }
    return true;
}

}  // namespace

std::string CheckProgramHeaders(const Elf64_Ehdr& Header, TLoadImage& Image, TSegments& Segments) {
    // The loader maps every segment; one that lies past the end of the file
    // would fault when touched, so such a file is refused before it is opened.
    if (Header.e_phnum == 0) return "it has no program headers";
    if (Header.e_phentsize != sizeof(Elf64_Phdr) ||
        !Within(Header.e_phoff, std::uint64_t{Header.e_phnum} * Header.e_phentsize, Image.FileSize))
        return "its program headers lie outside the file";
    std::vector<Elf64_Phdr>& Headers = Segments.Headers;
    Headers.resize(Header.e_phnum);
    std::memcpy(Headers.data(), Image.File + Header.e_phoff, Headers.size() * sizeof(Elf64_Phdr));
    std::uint64_t Lowest = ~std::uint64_t{0}, Highest = 0;
    Image.Loads.clear();
    for (int I = 0; I < Header.e_phnum; ++I) {
        const Elf64_Phdr& Segment = Headers[I];
        // The loader keeps the last of each of these.
        if (Segment.p_type == PT_DYNAMIC) Segments.Dynamic = I;
        if (Segment.p_type == PT_TLS && Segment.p_memsz > 0) Segments.ThreadLocal = I;
        if (Segment.p_type != PT_LOAD) continue;
        if (!Within(Segment.p_offset, Segment.p_filesz, Image.FileSize))
            return "a segment lies outside the file (truncated?)";
        // The loader maps a segment at an address that agrees with its file
        // offset modulo the alignment, which must be a power of two.
        if (Segment.p_align > 1 &&
            (!IsPowerOfTwo(Segment.p_align) || (Segment.p_vaddr - Segment.p_offset) % Segment.p_align != 0))
            return "a segment is not aligned as the loader requires";
        if (Segment.p_memsz < Segment.p_filesz) return "a segment is smaller in memory than in the file";
        // Code that the file does not hold would be run as zeros.
        if ((Segment.p_flags & PF_X) && Segment.p_memsz != Segment.p_filesz) return "its code is not all in the file";
        if (Segment.p_memsz > LargestImage || Segment.p_vaddr > ~std::uint64_t{0} - Segment.p_memsz)
            return "a segment takes more memory than a package may";
        // The loader reserves the span from the first segment to the last and
        // maps each one into it at a fixed place: one out of order would be
        // mapped over memory that is not the module's.
        if (!Image.Loads.empty() && Segment.p_vaddr < Image.Loads.back().Address + Image.Loads.back().MemorySize)
            return "its loadable segments overlap or are out of order";
        Lowest = std::min<std::uint64_t>(Lowest, Segment.p_vaddr);
        Highest = std::max<std::uint64_t>(Highest, Segment.p_vaddr + Segment.p_memsz);
        Image.Loads.push_back({Segment.p_offset, Segment.p_filesz, Segment.p_vaddr, Segment.p_memsz,
                               (Segment.p_flags & PF_X) != 0, (Segment.p_flags & PF_W) != 0,
                               (Segment.p_flags & PF_R) != 0});
    }
    if (Segments.Dynamic < 0) return "it has no dynamic section";
    if (Image.Loads.empty()) return "it has no loadable segments";
    if (Highest - Lowest > LargestImage) return "its segments span more memory than a package may";

    for (int I = 0; I < Header.e_phnum; ++I) {
        const Elf64_Phdr& Segment = Headers[I];
        switch (Segment.p_type) {
        case PT_TLS:
            if (Segment.p_memsz == 0) break;
            // The loader copies its file part into every thread's block.
            if (!InsideImage(Image, Segment) || (Segment.p_align > 1 && !IsPowerOfTwo(Segment.p_align)))
                return "its thread-local storage segment lies outside its loaded segments";
            break;
        case PT_GNU_RELRO:
            // Made read-only after relocation: elsewhere it would take
            // writing away from memory that is not the module's.
            if (Segment.p_memsz != 0 && !Image.IsWritable(Segment.p_vaddr, Segment.p_memsz))
                return "its read-only-after-relocation segment lies outside its writable segments";
            break;
        case PT_PHDR:
            // What the loader, the unwinder and dl_iterate_phdr take for the
            // module's program headers.
            if (Segment.p_offset != Header.e_phoff ||
                Segment.p_filesz != std::uint64_t{Header.e_phnum} * sizeof(Elf64_Phdr) || !InsideImage(Image, Segment))
                return "its program header segment is not where its program headers are";
            break;
        case PT_NOTE:
        case PT_GNU_PROPERTY:
            if (Segment.p_memsz != 0 && (!InsideImage(Image, Segment) || !NotesInside(Image, Segment)))
                return "its notes lie outside their segment or its loaded segments";
            break;
        case PT_GNU_EH_FRAME:
            if (Segment.p_memsz != 0 && !InsideImage(Image, Segment))
                return "its unwinding table lies outside its loaded segments";
            break;
        default: break;
        }
    }
    return std::string();
}

// --- The dynamic section ------------------------------------------------------------

int TDynamic::Slot(std::int64_t Tag) {
    if (Tag >= 0 && Tag <= DT_RELRENT) return static_cast<int>(Tag);
    static const std::int64_t Others[] = {DT_GNU_HASH, DT_VERSYM,     DT_RELACOUNT, DT_FLAGS_1, DT_VERDEF, DT_VERDEFNUM,
                                          DT_VERNEED,  DT_VERNEEDNUM, DT_AUXILIARY, DT_FILTER,  DT_AUDIT,  DT_DEPAUDIT};
    for (std::size_t I = 0; I < std::size(Others); ++I)
        if (Others[I] == Tag) return DT_RELRENT + 1 + static_cast<int>(I);
    return -1;
}

namespace {

struct TTableTags {
    std::int64_t Address, Size, EntrySize;
    std::uint64_t Entry;  // the size of an entry, when the table has one
};

// Each table and the entries that give its size and the size of its entries.
const TTableTags SizedTables[] = {
    {DT_STRTAB, DT_STRSZ, 0, 0},
    {DT_RELA, DT_RELASZ, DT_RELAENT, sizeof(Elf64_Rela)},
    {DT_REL, DT_RELSZ, DT_RELENT, sizeof(Elf64_Rel)},
    {DT_JMPREL, DT_PLTRELSZ, 0, sizeof(Elf64_Rela)},
    {DT_RELR, DT_RELRSZ, DT_RELRENT, sizeof(Elf64_Relr)},
    {DT_INIT_ARRAY, DT_INIT_ARRAYSZ, 0, 8},
    {DT_FINI_ARRAY, DT_FINI_ARRAYSZ, 0, 8},
    {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ, 0, 8},
};

}  // namespace

std::string CheckDynamicSection(const TLoadImage& Image, const Elf64_Phdr& Segment, TDynamic& Dynamic) {
    // The loader reads the dynamic segment from the mapped image and follows
    // every address in it without a check: one that points outside the image
    // makes dlopen fault.
    const TLoadSegment* Holder = Image.SegmentHolding(Segment.p_vaddr, Segment.p_memsz);
    if (!Holder || !Within(Segment.p_offset, Segment.p_filesz, Image.FileSize) || Segment.p_offset < Holder->Offset ||
        Segment.p_offset - Holder->Offset != Segment.p_vaddr - Holder->Address || Segment.p_filesz > Segment.p_memsz ||
        !Image.BytesAt(Segment.p_vaddr, Segment.p_filesz))
        return "its dynamic segment lies outside its loaded segments";
    const unsigned char* Bytes = Image.BytesAt(Segment.p_vaddr, Segment.p_filesz);
    bool Ended = false;
    for (std::uint64_t At = 0; At + sizeof(Elf64_Dyn) <= Segment.p_filesz; At += sizeof(Elf64_Dyn)) {
        const auto Entry = Load<Elf64_Dyn>(Bytes + At);
        if (Entry.d_tag == DT_NULL) {
            Ended = true;
            break;
        }
        // The loader keeps the last entry of each tag.
        if (const int Slot = TDynamic::Slot(Entry.d_tag); Slot >= 0) {
            Dynamic.Value[Slot] = Entry.d_un.d_val;
            Dynamic.Present |= std::uint64_t{1} << Slot;
        }
        if (Entry.d_tag == DT_FLAGS_1) Dynamic.Flags1 |= Entry.d_un.d_val;
        if (Entry.d_tag == DT_NEEDED) Dynamic.Needed.push_back(Entry.d_un.d_val);
        switch (Entry.d_tag) {
        case DT_NEEDED:
        case DT_SONAME:
        case DT_RPATH:
        case DT_RUNPATH:
        case DT_AUXILIARY:
        case DT_FILTER:
        case DT_AUDIT:
        case DT_DEPAUDIT: Dynamic.Names.push_back(Entry.d_un.d_val); break;
        default: break;
        }
    }
    // The loader reads on to the first DT_NULL, wherever that is.
    if (!Ended) return "its dynamic section has no end";

    for (const TTableTags& T : SizedTables) {
        if (!Dynamic.Has(T.Address)) continue;
        // Without its size the loader reads through a null pointer.
        if (!Dynamic.Has(T.Size)) return "its dynamic section gives no size for one of its tables";
        // A linker names no empty table of relocations: an empty one leaves
        // unrelocated what it would have relocated.
        if (T.Entry && T.Address != DT_INIT_ARRAY && T.Address != DT_FINI_ARRAY && T.Address != DT_PREINIT_ARRAY &&
            Dynamic.Get(T.Size) == 0)
            return "its dynamic section gives no size for one of its tables";
        if (T.EntrySize && Dynamic.Get(T.EntrySize) != T.Entry)
            return "its dynamic section gives a wrong size for the entries of one of its tables";
        if (T.Entry && Dynamic.Get(T.Size) % T.Entry != 0)
            return "a table of its dynamic section does not hold a whole number of entries";
        if (!Image.BytesAt(Dynamic.Get(T.Address), Dynamic.Get(T.Size))) return TableOutside;
    }
    // The loader asserts these, and ends the process when they do not hold.
    if (Dynamic.Has(DT_PLTREL) && Dynamic.Get(DT_PLTREL) != DT_RELA)
        return "its dynamic section names relocations of a kind that x86-64 does not use";
    if (Dynamic.Has(DT_SYMENT) && Dynamic.Get(DT_SYMENT) != sizeof(Elf64_Sym))
        return "its dynamic section gives a wrong size for the entries of one of its tables";
    for (const std::int64_t Tag :
         {DT_SYMTAB, DT_HASH, DT_GNU_HASH, DT_PLTGOT, DT_INIT, DT_FINI, DT_VERSYM, DT_VERNEED, DT_VERDEF})
        if (Dynamic.Has(Tag) && !Image.SegmentHolding(Dynamic.Get(Tag), 1)) return TableOutside;
    // Every module has them; the loader reads them for every lookup.
    if (!Dynamic.Has(DT_STRTAB) || !Dynamic.Has(DT_SYMTAB) || !(Dynamic.Has(DT_HASH) || Dynamic.Has(DT_GNU_HASH)))
        return "its dynamic section names no symbol table, string table or hash table";
    for (const std::uint64_t Name : Dynamic.Names)
        if (Name >= Dynamic.Get(DT_STRSZ)) return "a name in its dynamic section lies outside its string table";
    return std::string();
}

// --- Symbols and their hash tables ---------------------------------------------

namespace {

// The GNU hash table: its buckets start chains of symbols, each ending at an
// entry with its lowest bit set. The symbols it counts are all there are:
// the loader knows no other count.
std::string CheckGnuHash(const TLoadImage& Image, std::uint64_t Address, std::uint64_t& Count) {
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
    if (Last == 0) return std::string();
    // Every chain that starts before the last one ends where that one does
    // at the latest.
    for (std::uint64_t Index = Last;; ++Index) {
        const unsigned char* Entry = Image.BytesAt(ChainsAt + (Index - Bias) * 4, 4);
        if (!Entry) return TableOutside;
        if (Load<std::uint32_t>(Entry) & 1) {
            Count = Index + 1;
            return std::string();
        }
    }
}

std::string CheckSysvHash(const TLoadImage& Image, std::uint64_t Address, std::uint64_t& Count) {
    const unsigned char* Head = Image.BytesAt(Address, 8);
    if (!Head) return TableOutside;
    const auto Buckets = Load<std::uint32_t>(Head), Chains = Load<std::uint32_t>(Head + 4);
    const unsigned char* Table = Image.BytesAt(Address + 8, (std::uint64_t{Buckets} + Chains) * 4);
    if (!Table) return TableOutside;
    for (std::uint64_t I = 0; I < std::uint64_t{Buckets} + Chains; ++I)
        if (Load<std::uint32_t>(Table + 4 * I) >= Chains) return "its symbol hash table is damaged";
    Count = Chains;
    return std::string();
}

}  // namespace

std::string CheckSymbolTables(const TLoadImage& Image, const TDynamic& Dynamic, TSymbols& Symbols) {
    std::uint64_t Count = 0;
    // The loader looks symbols up in the GNU table when there is one.
    if (Dynamic.Has(DT_GNU_HASH)) {
        if (std::string Problem = CheckGnuHash(Image, Dynamic.Get(DT_GNU_HASH), Count); !Problem.empty())
            return Problem;
    }
    if (Dynamic.Has(DT_HASH)) {
        std::uint64_t Chains = 0;
        if (std::string Problem = CheckSysvHash(Image, Dynamic.Get(DT_HASH), Chains); !Problem.empty()) return Problem;
        if (!Dynamic.Has(DT_GNU_HASH)) Count = Chains;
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
    return std::string();
}

std::string CheckSymbols(const TLoadImage& Image, const TSymbols& Symbols, const TSegments& Segments) {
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
    return std::string();
}

// --- Relocations -------------------------------------------------------------------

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
std::string CheckNamedSymbol(const TLoadImage& Image, const Elf64_Rela& R, const TSymbols& Symbols, bool ThreadLocal) {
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
    return std::string();
}

// Procedures: the relocations of the procedure linkage table, whose slots
// lie in order after the three reserved words at Slots.
std::string CheckRelocationTable(const TLoadImage& Image, const unsigned char* Bytes, std::uint64_t Count,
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
        if (std::string Problem = CheckNamedSymbol(Image, R, Symbols, ThreadLocal); !Problem.empty()) return Problem;
        // What a relative relocation stores is an address of the image.
        if (Type == R_X86_64_RELATIVE && !Image.SegmentHolding(static_cast<std::uint64_t>(R.r_addend), 0))
            return "a relocation points outside its loaded segments";
        // The loader calls the function at the addend to learn the address.
        if (Type == R_X86_64_IRELATIVE && !Image.IsCode(static_cast<std::uint64_t>(R.r_addend)))
            return "an indirect function lies outside its code";
        Relocations.push_back({R.r_offset, Type, Symbol, R.r_addend});
    }
    return std::string();
}

// Relative relocations packed as RELR: an address, then bitmaps of the words
// after it that are relocated too.
std::string CheckPackedRelocations(const TLoadImage& Image, const unsigned char* Bytes, std::uint64_t Count) {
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
    return std::string();
}

const char* SymbolName(const TSymbols& Symbols, std::uint32_t Index) {
    const auto Symbol = Load<Elf64_Sym>(Symbols.Table + Index * sizeof(Elf64_Sym));
    return Symbol.st_name < Symbols.StringsSize ? Symbols.Strings + Symbol.st_name : "";
}

// Dynamic thread-local storage is found by a module number and an offset in
// it, two words side by side, each set by a relocation of its own; the code
// hands both to __tls_get_addr, which asserts that the number is one the
// loader gave. So the offset's word follows a number's, and a module that
// calls __tls_get_addr has the number relocated for it.
std::string CheckThreadLocalRelocations(const TSymbols& Symbols, const TRelocations& Sorted) {
    bool Numbers = false, CallsForStorage = false;
    for (std::size_t I = 0; I < Sorted.size(); ++I) {
        const TRelocation& R = Sorted[I];
        Numbers = Numbers || R.Type == R_X86_64_DTPMOD64;
        if (R.Type == R_X86_64_DTPOFF64 &&
            (I == 0 || Sorted[I - 1].Type != R_X86_64_DTPMOD64 || Sorted[I - 1].Offset + 8 != R.Offset))
            return "a thread-local relocation gives an offset without the number of its module";
        if (R.Symbol != 0 && std::strcmp(SymbolName(Symbols, R.Symbol), "__tls_get_addr") == 0) CallsForStorage = true;
    }
    if (CallsForStorage && !Numbers)
        return "it asks for thread-local storage, but no relocation gives the number of a module";
    return std::string();
}

}  // namespace

std::string CheckRelocations(const TLoadImage& Image, const TDynamic& Dynamic, const TSymbols& Symbols, bool Program,
                             bool ThreadLocal, const Elf64_Phdr& Segment, TRelocations& Relocations) {
    Relocations.clear();
    Relocations.reserve((Dynamic.Get(DT_RELASZ) + Dynamic.Get(DT_PLTRELSZ)) / sizeof(Elf64_Rela));
    if (Dynamic.Has(DT_RELA)) {
        const std::uint64_t Count = Dynamic.Get(DT_RELASZ) / sizeof(Elf64_Rela);
        if (std::string Problem =
                CheckRelocationTable(Image, Image.BytesAt(Dynamic.Get(DT_RELA), Dynamic.Get(DT_RELASZ)), Count, Symbols,
                                     Dynamic.Get(DT_RELACOUNT), Program, false, 0, ThreadLocal, Segment, Relocations);
            !Problem.empty())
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
        if (std::string Problem = CheckRelocationTable(
                Image, Image.BytesAt(Dynamic.Get(DT_JMPREL), Dynamic.Get(DT_PLTRELSZ)), Count, Symbols, 0, Program,
                true, Dynamic.Get(DT_PLTGOT), ThreadLocal, Segment, Relocations);
            !Problem.empty())
            return Problem;
    }
    // A linker patches each place once: a relocation moved onto the place of
    // another leaves its own place unrelocated.
    std::sort(Relocations.begin(), Relocations.end(),
              [](const TRelocation& A, const TRelocation& B) { return A.Offset < B.Offset; });
    if (std::string Problem = CheckThreadLocalRelocations(Symbols, Relocations); !Problem.empty()) return Problem;
    for (std::size_t I = 1; I < Relocations.size(); ++I)
        if (Relocations[I - 1].Offset + WidthOf(Relocations[I - 1].Type) > Relocations[I].Offset)
            return "two relocations patch the same memory";
    if (Dynamic.Has(DT_RELR))
        return CheckPackedRelocations(Image, Image.BytesAt(Dynamic.Get(DT_RELR), Dynamic.Get(DT_RELRSZ)),
                                      Dynamic.Get(DT_RELRSZ) / 8);
    return std::string();
}

// --- Versions --------------------------------------------------------------------------

namespace {

bool NameInside(const TSymbols& Symbols, std::uint64_t Offset) { return Offset < Symbols.StringsSize; }

// A version record where the loader reads it unchanged: not in writable
// memory, which holds the dynamic section that the loader adjusts in place
// before it checks the versions.
const unsigned char* ReadOnlyRecord(const TLoadImage& Image, std::uint64_t Address, std::uint64_t Size) {
    return Image.IsWritable(Address, Size) ? nullptr : Image.BytesAt(Address, Size);
}

// The version needs: for each required module the versions of it that the
// module was linked against. The loader finds each module among those
// loaded, asserting that it is there.
std::string CheckVersionNeeds(const TLoadImage& Image, const TDynamic& Dynamic, const TSymbols& Symbols,
                              std::uint32_t& Highest) {
    const std::string Damaged = "its version needs are damaged";
    std::uint64_t At = Dynamic.Get(DT_VERNEED);
    int Records = 0;
    for (std::uint64_t Count = 1;; ++Count) {
        const unsigned char* Bytes = ReadOnlyRecord(Image, At, sizeof(Elf64_Verneed));
        if (!Bytes || ++Records > MostVersionRecords) return Damaged;
        const auto Need = Load<Elf64_Verneed>(Bytes);
        if (Need.vn_version != VER_NEED_CURRENT || !NameInside(Symbols, Need.vn_file)) return Damaged;
        bool Required = false;
        for (const std::uint64_t Name : Dynamic.Needed)
            Required = Required || std::strcmp(Symbols.Strings + Name, Symbols.Strings + Need.vn_file) == 0;
        if (!Required) return "a version need names a module that it does not require";
        std::uint64_t Aux = At + Need.vn_aux;
        for (std::uint32_t N = 1;; ++N) {
            const unsigned char* AuxBytes = ReadOnlyRecord(Image, Aux, sizeof(Elf64_Vernaux));
            if (!AuxBytes || ++Records > MostVersionRecords) return Damaged;
            const auto A = Load<Elf64_Vernaux>(AuxBytes);
            if (!NameInside(Symbols, A.vna_name)) return Damaged;
            Highest = std::max<std::uint32_t>(Highest, A.vna_other & 0x7fff);
            if (A.vna_next == 0) {
                if (N != Need.vn_cnt) return Damaged;
                break;
            }
            Aux += A.vna_next;
        }
        if (Need.vn_next == 0) {
            if (Dynamic.Has(DT_VERNEEDNUM) && Count != Dynamic.Get(DT_VERNEEDNUM)) return Damaged;
            return std::string();
        }
        At += Need.vn_next;
    }
}

// The versions that the module defines.
std::string CheckVersionDefinitions(const TLoadImage& Image, const TDynamic& Dynamic, const TSymbols& Symbols,
                                    std::uint32_t& Highest) {
    const std::string Damaged = "its version definitions are damaged";
    std::uint64_t At = Dynamic.Get(DT_VERDEF);
    int Records = 0;
    for (std::uint64_t Count = 1;; ++Count) {
        const unsigned char* Bytes = ReadOnlyRecord(Image, At, sizeof(Elf64_Verdef));
        if (!Bytes || ++Records > MostVersionRecords) return Damaged;
        const auto Def = Load<Elf64_Verdef>(Bytes);
        if (Def.vd_version != VER_DEF_CURRENT || Def.vd_cnt == 0) return Damaged;
        Highest = std::max<std::uint32_t>(Highest, Def.vd_ndx & 0x7fff);
        std::uint64_t Aux = At + Def.vd_aux;
        for (std::uint32_t N = 1;; ++N) {
            const unsigned char* AuxBytes = ReadOnlyRecord(Image, Aux, sizeof(Elf64_Verdaux));
            if (!AuxBytes || ++Records > MostVersionRecords) return Damaged;
            const auto A = Load<Elf64_Verdaux>(AuxBytes);
            if (!NameInside(Symbols, A.vda_name)) return Damaged;
            if (A.vda_next == 0 || N == Def.vd_cnt) break;
            Aux += A.vda_next;
        }
        if (Def.vd_next == 0) {
            if (Dynamic.Has(DT_VERDEFNUM) && Count != Dynamic.Get(DT_VERDEFNUM)) return Damaged;
            return std::string();
        }
        At += Def.vd_next;
    }
}

}  // namespace

std::string CheckVersions(const TLoadImage& Image, const TDynamic& Dynamic, const TSymbols& Symbols) {
    std::uint32_t Highest = 0;
    if (Dynamic.Has(DT_VERNEED)) {
        if (std::string Problem = CheckVersionNeeds(Image, Dynamic, Symbols, Highest); !Problem.empty()) return Problem;
    }
    if (Dynamic.Has(DT_VERDEF)) {
        if (std::string Problem = CheckVersionDefinitions(Image, Dynamic, Symbols, Highest); !Problem.empty())
            return Problem;
    }
    // With versions to give, the loader reads the symbols' versions.
    if (!Dynamic.Has(DT_VERSYM)) return Highest == 0 ? std::string() : "its version tables give versions to no symbols";
    // The loader indexes the versions it read with each symbol's version,
    // and has none to index when the tables give no version.
    const unsigned char* Versions = Image.BytesAt(Dynamic.Get(DT_VERSYM), Symbols.Count * 2);
    if (!Versions) return TableOutside;
    if (Highest == 0 && Symbols.Count > 0) return "its symbols have versions that no version table gives";
    for (std::uint64_t I = 0; I < Symbols.Count; ++I)
        if ((Load<std::uint16_t>(Versions + 2 * I) & 0x7fff) > Highest)
            return "its symbols have versions that no version table gives";
    return std::string();
}

// --- Initializers --------------------------------------------------------------------

namespace {

// The pointer that the loader stores at Address once it has relocated the
// image: false when the place holds no address in the image. Imported: the
// pointer is to a symbol of another module.
bool RelocatedPointer(const TLoadImage& Image, const TVetting& Vetting, std::uint64_t Address, std::uint64_t& Value,
                      bool& Imported) {
    Imported = false;
    const unsigned char* Raw = Image.BytesAt(Address, 8);
    if (!Raw) return false;
    Value = Load<std::uint64_t>(Raw);
    const TRelocations& Relocations = Vetting.Relocations;
    const auto Found = std::lower_bound(Relocations.begin(), Relocations.end(), Address,
                                        [](const TRelocation& R, std::uint64_t At) { return R.Offset < At; });
    if (Found != Relocations.end() && Found->Offset == Address) {
        if (Found->Type == R_X86_64_RELATIVE) {
            Value = static_cast<std::uint64_t>(Found->Addend);
            return true;
        }
        if (Found->Type == R_X86_64_64 || Found->Type == R_X86_64_GLOB_DAT || Found->Type == R_X86_64_JUMP_SLOT) {
            const auto Symbol =
                Load<Elf64_Sym>(Vetting.Symbols.Table + std::uint64_t{Found->Symbol} * sizeof(Elf64_Sym));
            Imported = Symbol.st_shndx == SHN_UNDEF;
            Value = Symbol.st_value + static_cast<std::uint64_t>(Found->Addend);
            return true;
        }
        return false;
    }
    // Packed relative relocations keep the address in place; so does a
    // program at its fixed address. Anything else stays unrelocated.
    const TDynamic& Dynamic = Vetting.Dynamic;
    if (Dynamic.Has(DT_RELR)) {
        const unsigned char* Bytes = Image.BytesAt(Dynamic.Get(DT_RELR), Dynamic.Get(DT_RELRSZ));
        std::uint64_t Next = 0;
        for (std::uint64_t I = 0; I < Dynamic.Get(DT_RELRSZ) / 8; ++I) {
            const auto Entry = Load<std::uint64_t>(Bytes + 8 * I);
            if ((Entry & 1) == 0) {
                if (Entry == Address) return true;
                Next = Entry + 8;
                continue;
            }
            if (Address >= Next && Address < Next + 63 * 8 && (Address - Next) % 8 == 0 &&
                (Entry >> ((Address - Next) / 8 + 1) & 1))
                return true;
            Next += 63 * 8;
        }
    }
    return Vetting.Program;
}

// Whether a function of the dynamic symbol table begins at Address.
bool FunctionAt(const TSymbols& Symbols, std::uint64_t Address) {
    for (std::uint64_t I = 1; I < Symbols.Count; ++I) {
        const auto Symbol = Load<Elf64_Sym>(Symbols.Table + I * sizeof(Elf64_Sym));
        if (Symbol.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(Symbol.st_info) == STT_FUNC && Symbol.st_value == Address)
            return true;
    }
    return false;
}

std::string CheckArray(const TLoadImage& Image, const TVetting& Vetting, std::int64_t Tag, std::int64_t SizeTag,
                       const char* Problem) {
    if (!Vetting.Dynamic.Has(Tag)) return std::string();
    for (std::uint64_t At = 0; At + 8 <= Vetting.Dynamic.Get(SizeTag); At += 8) {
        std::uint64_t Value = 0;
        bool Imported = false;
        if (!RelocatedPointer(Image, Vetting, Vetting.Dynamic.Get(Tag) + At, Value, Imported) ||
            (!Imported && !Image.IsCode(Value)))
            return Problem;
    }
    return std::string();
}

}  // namespace

std::string CheckInitializers(const TLoadImage& Image, const TVetting& Vetting) {
    const TDynamic& Dynamic = Vetting.Dynamic;
    // The loader calls these as they are, at the module's load address.
    if (Dynamic.Has(DT_INIT) && !Image.IsCode(Dynamic.Get(DT_INIT))) return "an initializer lies outside its code";
    if (Dynamic.Has(DT_FINI) && !Image.IsCode(Dynamic.Get(DT_FINI))) return "a finalizer lies outside its code";
    if (std::string P =
            CheckArray(Image, Vetting, DT_INIT_ARRAY, DT_INIT_ARRAYSZ, "an initializer lies outside its code");
        !P.empty())
        return P;
    if (std::string P =
            CheckArray(Image, Vetting, DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ, "an initializer lies outside its code");
        !P.empty())
        return P;
    return CheckArray(Image, Vetting, DT_FINI_ARRAY, DT_FINI_ARRAYSZ, "a finalizer lies outside its code");
}

std::string CheckInitializerEntries(const TVetting& Vetting, std::optional<std::uint64_t> InitSection,
                                    std::optional<std::uint64_t> FiniSection) {
    const TDynamic& Dynamic = Vetting.Dynamic;
    if (InitSection && Dynamic.Has(DT_INIT) && Dynamic.Get(DT_INIT) != *InitSection &&
        !FunctionAt(Vetting.Symbols, Dynamic.Get(DT_INIT)))
        return "its initializer lies in the middle of a function";
    if (FiniSection && Dynamic.Has(DT_FINI) && Dynamic.Get(DT_FINI) != *FiniSection &&
        !FunctionAt(Vetting.Symbols, Dynamic.Get(DT_FINI)))
        return "its finalizer lies in the middle of a function";
    return std::string();
}

std::string CheckExportTable(const TLoadImage& Image, const TVetting& Vetting, std::uint64_t Address,
                             std::uint64_t Size) {
    const std::string Damaged = "its table of exported names is damaged";
    if (Size % 16 != 0 || !Image.BytesAt(Address, Size)) return Damaged;
    for (std::uint64_t Row = Address; Row < Address + Size; Row += 16) {
        std::uint64_t Name = 0, Target = 0;
        bool NameImported = false, TargetImported = false;
        if (!RelocatedPointer(Image, Vetting, Row, Name, NameImported) || NameImported) return Damaged;
        // The module list skips a row without a name.
        if (Name == 0) continue;
        if (!RelocatedPointer(Image, Vetting, Row + 8, Target, TargetImported)) return Damaged;
        if (!TargetImported && !Image.SegmentHolding(Target, 1)) return Damaged;
        // The name's text ends inside the segment that holds it.
        const TLoadSegment* Holder = Image.SegmentHolding(Name, 1);
        const unsigned char* Text = Holder ? Image.BytesAt(Name, 1) : nullptr;
        if (!Text || !std::memchr(Text, 0, Holder->FileSize - (Name - Holder->Address))) return Damaged;
    }
    return std::string();
}

std::string CheckForLoading(const Elf64_Ehdr& Header, TLoadImage& Image, TVetting& Vetting) {
    if (std::string Problem = CheckProgramHeaders(Header, Image, Vetting.Segments); !Problem.empty()) return Problem;
    const Elf64_Phdr& Dynamic = Vetting.Segments.Headers[static_cast<std::size_t>(Vetting.Segments.Dynamic)];
    if (std::string Problem = CheckDynamicSection(Image, Dynamic, Vetting.Dynamic); !Problem.empty()) return Problem;
    Vetting.Program = Header.e_type == ET_EXEC || (Vetting.Dynamic.Flags1 & DF_1_PIE);
    if (std::string Problem = CheckSymbolTables(Image, Vetting.Dynamic, Vetting.Symbols); !Problem.empty())
        return Problem;
    if (std::string Problem = CheckSymbols(Image, Vetting.Symbols, Vetting.Segments); !Problem.empty()) return Problem;
    if (std::string Problem = CheckRelocations(Image, Vetting.Dynamic, Vetting.Symbols, Vetting.Program,
                                               Vetting.Segments.ThreadLocal >= 0, Dynamic, Vetting.Relocations);
        !Problem.empty())
        return Problem;
    if (std::string Problem = CheckVersions(Image, Vetting.Dynamic, Vetting.Symbols); !Problem.empty()) return Problem;
    return CheckInitializers(Image, Vetting);
}

}  // namespace Vcl::Platform::ModuleFile
