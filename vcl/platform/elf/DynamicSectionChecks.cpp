#include "platform/elf/ModuleFileChecks.hpp"

#include <iterator>

namespace Vcl::Platform::ModuleFile {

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

TProblem CheckDynamicSection(const TLoadImage& Image, const Elf64_Phdr& Segment, TDynamic& Dynamic) {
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
    return TProblem();
}

}  // namespace Vcl::Platform::ModuleFile
