// Makes the corpus of bad package files at build time, from a good package
// and a few tiny modules made by binutils, so that nothing binary is kept in
// the sources. Each file is named after what is wrong with it; the tests hold
// the reason each must be refused with.
//
//   CorpusMaker OUTPUT_DIRECTORY GOOD_PACKAGE GOOD_PACKAGE_WITH_PLT OBJECT_FILE FIXED_PROGRAM [LIBRARY_32]
//
// GOOD_PACKAGE_WITH_PLT calls other modules through a procedure linkage table
// and has thread-local storage, which the damaged tables of those kinds are
// made from.
// Without LIBRARY_32 (binutils without 32-bit support) the 32-bit library is
// a copy of the good package with its class changed.
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ProcessImage.hpp"

namespace {

using TBytes = std::vector<unsigned char>;

// Reads good modules into byte vectors, copies them, damages each copy at a place found through
// the module's own ELF tables, and writes it under its own name. The locating helpers return file
// offsets, at which the bounds-checked Get and Put then read and write. A locator throws when its
// target is absent, so a package that lacks what a patch needs stops the run instead of giving a
// file with other damage. The patches sit in two tables, one for each good package. MakeCorpus
// applies each patch to a fresh copy and rejects one that changed nothing.
TBytes ReadBytes(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw std::runtime_error("cannot read " + Path);
    return TBytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Reads a value of type T at a file offset. The bound is tested by subtraction because At +
// sizeof(T) could wrap around for a large offset; the first comparison keeps the subtraction from
// going below zero. With 100 bytes and At 96, an 8-byte read finds 4 left and throws.
template <typename T>
T Get(const TBytes& File, std::size_t At) {
    if (At > File.size() || sizeof(T) > File.size() - At) throw std::runtime_error("read past the end of the file");
    T Value;
    // Copied out, not read through a cast pointer, since the offset need not be aligned for T.
    std::memcpy(&Value, File.data() + At, sizeof Value);
    return Value;
}

// Overwrites in place and never makes the file longer. T decides how many bytes are written, so
// callers name the field's type: Put<Elf64_Half> with 7 writes 2 bytes, while a plain int would
// write 4 and spill into the next field.
template <typename T>
void Put(TBytes& File, std::size_t At, T Value) {
    if (At > File.size() || sizeof(T) > File.size() - At) throw std::runtime_error("write past the end of the file");
    std::memcpy(File.data() + At, &Value, sizeof Value);
}

// Returns a copy, so a caller may go on using the old values while it patches the file. A file
// shorter than the 64-byte header throws.
Elf64_Ehdr HeaderOf(const TBytes& File) { return Get<Elf64_Ehdr>(File, 0); }

// The file offset of the program header of the Nth segment of this type.
std::size_t SegmentHeaderAt(const TBytes& File, std::uint32_t Type, int Nth = 0) {
    // Steps by the entry size that the file itself states. A patch must therefore look up its
    // segment before it damages the header fields used here.
    const Elf64_Ehdr H = HeaderOf(File);
    for (std::size_t I = 0; I < H.e_phnum; ++I) {
        const std::size_t At = H.e_phoff + I * H.e_phentsize;
        // The count goes down only on a segment of the right type, because && stops before it
        // otherwise. With PT_LOAD and Nth 1, the first loadable segment lowers it to 0 and the
        // second is returned.
        if (Get<Elf64_Phdr>(File, At).p_type == Type && Nth-- == 0) return At;
    }
    throw std::runtime_error("the good package has no such segment");
}

// The patches that enlarge or move a loadable segment use the last one: loadable segments are in
// ascending order of address, so no later one can be run into, which would be a second kind of
// damage.
std::size_t LastSegmentHeaderAt(const TBytes& File, std::uint32_t Type) {
    const Elf64_Ehdr H = HeaderOf(File);
    // Zero can stand for "none found", as the ELF header lies at offset 0 and no program header
    // can.
    std::size_t Found = 0;
    for (std::size_t I = 0; I < H.e_phnum; ++I) {
        const std::size_t At = H.e_phoff + I * H.e_phentsize;
        if (Get<Elf64_Phdr>(File, At).p_type == Type) Found = At;
    }
    if (!Found) throw std::runtime_error("the good package has no such segment");
    return Found;
}

// The file offset of the section header of the section with this name.
std::size_t SectionHeaderAt(const TBytes& File, const char* Name) {
    const Elf64_Ehdr H = HeaderOf(File);
    // The section that holds the names of the sections; each sh_name is an offset into it. A patch
    // that damages e_shstrndx or the section header table therefore has to do its look-ups first.
    const Elf64_Shdr Names = Get<Elf64_Shdr>(File, H.e_shoff + H.e_shstrndx * sizeof(Elf64_Shdr));
    for (std::size_t I = 0; I < H.e_shnum; ++I) {
        const std::size_t At = H.e_shoff + I * sizeof(Elf64_Shdr);
        const std::size_t NameAt = Names.sh_offset + Get<Elf64_Shdr>(File, At).sh_name;
        if (NameAt < File.size() && std::strcmp(reinterpret_cast<const char*>(File.data() + NameAt), Name) == 0)
            return At;
    }
    throw std::runtime_error(std::string("the good package has no section ") + Name);
}

// The header is a copy: changing it does not change the file. Patches of the header itself go
// through SectionHeaderAt.
Elf64_Shdr SectionOf(const TBytes& File, const char* Name) {
    return Get<Elf64_Shdr>(File, SectionHeaderAt(File, Name));
}

// The file offset of the dynamic entry with this tag.
std::size_t DynamicEntryAt(const TBytes& File, std::int64_t Tag) {
    // Found through the section header and not through the dynamic segment, so this still works on
    // a file whose program headers have been patched. The first entry with the tag is returned,
    // which for DT_NEEDED is the first required module. The offset is that of the 8-byte tag;
    // callers add 8 to reach the value.
    const Elf64_Shdr Dynamic = SectionOf(File, ".dynamic");
    for (std::size_t At = Dynamic.sh_offset; At + sizeof(Elf64_Dyn) <= Dynamic.sh_offset + Dynamic.sh_size;
         At += sizeof(Elf64_Dyn))
        if (Get<Elf64_Dyn>(File, At).d_tag == Tag) return At;
    throw std::runtime_error("the good package has no such dynamic entry");
}

// Serves for entries that hold an address too, such as DT_INIT or DT_PLTGOT, since d_val and d_ptr
// share the same 8 bytes.
Elf64_Xword DynamicValue(const TBytes& File, std::int64_t Tag) {
    return Get<Elf64_Dyn>(File, DynamicEntryAt(File, Tag)).d_un.d_val;
}

// Gives the dynamic entry of Tag another tag; DT_DEBUG is one that the loader
// reads for programs alone.
void Retag(TBytes& File, std::int64_t Tag, std::int64_t NewTag) {
    // The tag is the first field of the entry, so its offset is the entry's own. The entry stays
    // in place with its old value, which hides it from a reader without moving its neighbours.
    Put<Elf64_Sxword>(File, DynamicEntryAt(File, Tag), NewTag);
}

// The file offset of the Nth relocation of the section of this type (any
// type: ~0u), or of the one that patches Address.
std::size_t RelocationAt(const TBytes& File, const char* Section, std::uint32_t Type, int Nth = 0) {
    const Elf64_Shdr S = SectionOf(File, Section);
    for (std::size_t At = S.sh_offset; At + sizeof(Elf64_Rela) <= S.sh_offset + S.sh_size; At += sizeof(Elf64_Rela))
        if ((Type == ~0u || ELF64_R_TYPE(Get<Elf64_Rela>(File, At).r_info) == Type) && Nth-- == 0) return At;
    throw std::runtime_error(std::string("the good package has no such relocation in ") + Section);
}

// Finds the relocation that fills the word at a virtual address. In this format the loader
// computes such a pointer from the relocation's addend, so a patch has to change the addend;
// writing to the pointer's own bytes in the file would have no effect.
std::size_t RelocationPatching(const TBytes& File, Elf64_Addr Address) {
    const Elf64_Shdr S = SectionOf(File, ".rela.dyn");
    for (std::size_t At = S.sh_offset; At + sizeof(Elf64_Rela) <= S.sh_offset + S.sh_size; At += sizeof(Elf64_Rela))
        if (Get<Elf64_Rela>(File, At).r_offset == Address) return At;
    throw std::runtime_error("the good package has no relocation of that place");
}

// r_info holds the symbol's number in its upper 32 bits and the type in its lower 32, so the
// symbol is taken out and put back. Symbol 5 with R_X86_64_64 is 0x500000001; made a copy
// relocation, it is 0x500000005.
void SetRelocationType(TBytes& File, std::size_t At, std::uint32_t Type) {
    const auto Info = Get<Elf64_Xword>(File, At + offsetof(Elf64_Rela, r_info));
    Put<Elf64_Xword>(File, At + offsetof(Elf64_Rela, r_info), ELF64_R_INFO(ELF64_R_SYM(Info), Type));
}

// The counterpart of SetRelocationType: the type is kept and the symbol's number replaced. Symbol
// is an index into the dynamic symbol table, not the file offset that SymbolAt returns.
void SetRelocationSymbol(TBytes& File, std::size_t At, std::uint32_t Symbol) {
    const auto Info = Get<Elf64_Xword>(File, At + offsetof(Elf64_Rela, r_info));
    Put<Elf64_Xword>(File, At + offsetof(Elf64_Rela, r_info), ELF64_R_INFO(Symbol, ELF64_R_TYPE(Info)));
}

// The file offset of the dynamic symbol of this name.
std::size_t SymbolAt(const TBytes& File, const std::string& Name) {
    // Compares whole names, in the mangled form in which they are stored. The result is the offset
    // of the table entry; callers that need the symbol's number subtract the start of .dynsym and
    // divide by the entry size.
    const Elf64_Shdr Symbols = SectionOf(File, ".dynsym"), Strings = SectionOf(File, ".dynstr");
    for (std::size_t At = Symbols.sh_offset; At + sizeof(Elf64_Sym) <= Symbols.sh_offset + Symbols.sh_size;
         At += sizeof(Elf64_Sym))
        if (Name == reinterpret_cast<const char*>(File.data() + Strings.sh_offset + Get<Elf64_Sym>(File, At).st_name))
            return At;
    throw std::runtime_error("the good package has no dynamic symbol " + Name);
}

// The offset of a name in the dynamic string table.
Elf64_Word StringOffset(const TBytes& File, const std::string& Name) {
    const Elf64_Shdr S = SectionOf(File, ".dynstr");
    // The bound leaves room for the terminating zero, which is compared as well. A match must also
    // begin right after a zero or at the start of the table, so "bar" is found neither in "foobar"
    // nor in "bars".
    for (std::size_t At = S.sh_offset; At + Name.size() < S.sh_offset + S.sh_size; ++At)
        if ((At == S.sh_offset || File[At - 1] == 0) &&
            std::memcmp(File.data() + At, Name.c_str(), Name.size() + 1) == 0)
            return static_cast<Elf64_Word>(At - S.sh_offset);
    throw std::runtime_error("the good package has no string " + Name);
}

// Turns the segment of this type into another, at Address, of Size bytes.
void RetypeSegment(TBytes& File, std::uint32_t Type, std::uint32_t NewType, Elf64_Off Offset, Elf64_Addr Address,
                   Elf64_Xword Size) {
    // Looked up once and kept, because the next line changes the type by which the segment was
    // found. Taking over an existing header, instead of adding one, leaves each offset in the file
    // as it was.
    const std::size_t At = SegmentHeaderAt(File, Type);
    Put<Elf64_Word>(File, At + offsetof(Elf64_Phdr, p_type), NewType);
    Put<Elf64_Off>(File, At + offsetof(Elf64_Phdr, p_offset), Offset);
    Put<Elf64_Addr>(File, At + offsetof(Elf64_Phdr, p_vaddr), Address);
    // Both sizes get the same value, so the segment is not also wrong by being smaller in memory
    // than in the file.
    Put<Elf64_Xword>(File, At + offsetof(Elf64_Phdr, p_filesz), Size);
    Put<Elf64_Xword>(File, At + offsetof(Elf64_Phdr, p_memsz), Size);
    Put<Elf64_Xword>(File, At + offsetof(Elf64_Phdr, p_align), 8);
}

// An address far above what the package's segments cover. It is a multiple of the page size and
// lies below 2^47, so adding a small size does not wrap around: what is wrong is the place, not
// the arithmetic.
constexpr Elf64_Addr FarAway = 0x7FF000000000;

// Replaces every occurrence of From inside the section by To (of the same
// length); there must be at least one.
void ReplaceInSection(TBytes& File, const char* Section, const std::string& From, const std::string& To) {
    // Works on raw bytes, so the texts may contain zeros. Callers use that to include the
    // terminator: "Initialize" with its zero does not match the beginning of a longer name. The
    // equal length matters because whatever follows the text is addressed by its offset.
    const Elf64_Shdr S = SectionOf(File, Section);
    int Count = 0;
    for (std::size_t At = S.sh_offset; At + From.size() <= S.sh_offset + S.sh_size; ++At)
        if (std::memcmp(File.data() + At, From.data(), From.size()) == 0) {
            std::memcpy(File.data() + At, To.data(), To.size());
            ++Count;
        }
    // Without a match the copy would still be a good package under a bad one's name, so the run
    // stops here.
    if (Count == 0) throw std::runtime_error("the good package has no \"" + To + "\" in " + Section);
}

// The file offset of the data of a resource (type, name), read from the
// resource directory (docs/resources.md).
std::size_t ResourceDataAt(const TBytes& File, std::uint16_t Type, const std::string& Name) {
    const Elf64_Shdr S = SectionOf(File, "vcl_resources");
    const std::size_t Base = S.sh_offset;
    // The directory starts with 8 bytes, of which the second word is the number of entries.
    // Entries of 16 bytes follow, so entry 2 is at Base + 40.
    const std::uint32_t Count = Get<std::uint32_t>(File, Base + 4);
    for (std::uint32_t I = 0; I < Count; ++I) {
        const std::size_t Entry = Base + 8 + 16 * I;
        // An entry holds the type at 0, the length of the name at 2, the offset of the name at 4
        // and that of the data at 8. The name is built from its stored length and not read up to a
        // zero. Both offsets count from the start of the section, hence the added Base.
        const std::string Candidate(
            reinterpret_cast<const char*>(File.data() + Base + Get<std::uint32_t>(File, Entry + 4)),
            Get<std::uint16_t>(File, Entry + 2));
        if (Get<std::uint16_t>(File, Entry) == Type && Candidate == Name)
            return Base + Get<std::uint32_t>(File, Entry + 8);
    }
    throw std::runtime_error("the good package has no resource " + Name);
}

// Takes the file by value, so the caller's good package stays whole. A size equal to the file's is
// refused too, as it would cut nothing.
TBytes Cut(TBytes File, std::size_t Size) {
    if (Size >= File.size()) throw std::runtime_error("a cut past the end of the file");
    File.resize(Size);
    return File;
}

using TPatch = std::function<void(TBytes& File)>;

// A patch that writes a constant at a fixed offset, used for the fields of the ELF header, which
// have the same place in each file. Anything that depends on the file's contents needs a lambda
// instead.
template <typename T>
TPatch Field(std::size_t Offset, T Value) {
    return [=](TBytes& File) { Put<T>(File, Offset, Value); };
}

// A patch of one field in the header of a segment. Value is a function because it may depend on
// the file, such as its size plus one; it runs on the copy before the field is written, so it can
// read the old value of that same field. T has to be named by the caller, since it cannot be
// deduced from a lambda.
template <typename T>
TPatch SegmentField(std::uint32_t Type, std::size_t Offset, std::function<T(const TBytes&)> Value, bool Last = false) {
    return [=](TBytes& File) {
        Put<T>(File, (Last ? LastSegmentHeaderAt(File, Type) : SegmentHeaderAt(File, Type)) + Offset, Value(File));
    };
}

// One file of the corpus: its name, which the test's table refers to, and the change that turns a
// good package into it.
struct TCopy {
    const char* Name;
    TPatch Patch;
};

// The number of the resource type RCDATA, under which PACKAGEINFO is looked up.
constexpr std::uint16_t RtRcdata = 10;
// The bit in the first word of PACKAGEINFO that the patch for NotPackageModule.bpl clears.
constexpr std::uint32_t PackageModuleFlag = 1u << 30;

const std::vector<TCopy>& PatchedCopies() {
    // Static because MakeCorpus keeps a pointer to the table that this returns. Building the table
    // runs no patch; the lambdas do their look-ups later, on the copy they are given. Each patch
    // should leave one thing wrong, or else another check may report its reason first.
    static const std::vector<TCopy> Copies = {
        {"BadMagic.bpl", [](TBytes& F) { F[3] = 'G'; }},
        {"Class32.bpl", [](TBytes& F) { F[EI_CLASS] = ELFCLASS32; }},
        {"ClassUnknown.bpl", [](TBytes& F) { F[EI_CLASS] = 7; }},
        {"ClassNone.bpl", [](TBytes& F) { F[EI_CLASS] = ELFCLASSNONE; }},
        {"BigEndian.bpl", [](TBytes& F) { F[EI_DATA] = ELFDATA2MSB; }},
        {"NoByteOrder.bpl", [](TBytes& F) { F[EI_DATA] = ELFDATANONE; }},
        {"IdentVersion.bpl", [](TBytes& F) { F[EI_VERSION] = EV_NONE; }},
        {"OtherAbi.bpl", [](TBytes& F) { F[EI_OSABI] = ELFOSABI_ARM; }},
        {"FileVersion.bpl", Field<Elf64_Word>(offsetof(Elf64_Ehdr, e_version), 7)},
        {"OtherMachine.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_machine), EM_AARCH64)},
        {"Machine386.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_machine), EM_386)},
        {"TypeObject.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_type), ET_REL)},
        {"TypeProgram.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_type), ET_EXEC)},
        {"TypeCore.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_type), ET_CORE)},
        {"TypeNone.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_type), ET_NONE)},
        {"TypeOsSpecific.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_type), ET_LOOS)},
        {"ProgramHeadersPastEnd.bpl",
         [](TBytes& F) { Put<Elf64_Off>(F, offsetof(Elf64_Ehdr, e_phoff), F.size() - HeaderOf(F).e_phentsize); }},
        {"ProgramHeadersWrap.bpl", Field<Elf64_Off>(offsetof(Elf64_Ehdr, e_phoff), ~Elf64_Off{0} - 8)},
        {"ProgramHeaderSizeWrong.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_phentsize), sizeof(Elf64_Phdr) - 8)},
        {"ProgramHeaderSizeZero.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_phentsize), 0)},
        {"NoProgramHeaders.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_phnum), 0)},
        // 0xFFFF says that the count is kept in the first section header.
        {"ProgramHeaderCountExtended.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_phnum), PN_XNUM)},
        {"SectionHeadersPastEnd.bpl", [](TBytes& F) { Put<Elf64_Off>(F, offsetof(Elf64_Ehdr, e_shoff), F.size() + 64); }},
        {"SectionHeadersWrap.bpl", Field<Elf64_Off>(offsetof(Elf64_Ehdr, e_shoff), ~Elf64_Off{0} - 16)},
        {"SectionHeaderSizeWrong.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_shentsize), sizeof(Elf64_Shdr) * 2)},
        {"SectionCountHigh.bpl", Field<Elf64_Half>(offsetof(Elf64_Ehdr, e_shnum), 0xFF00)},
        {"SectionNamesMissing.bpl", [](TBytes& F) { Put<Elf64_Half>(F, offsetof(Elf64_Ehdr, e_shstrndx), HeaderOf(F).e_shnum + 5); }},
        {"NoSectionHeaders.bpl",
         [](TBytes& F) {
             // All three fields are cleared, as ELF says "no section headers" with a zero offset
             // and a zero count. With the offset alone cleared the count would still claim a
             // table. The file then fails for having no resources, which are found through a
             // section.
             Put<Elf64_Off>(F, offsetof(Elf64_Ehdr, e_shoff), 0);
             Put<Elf64_Half>(F, offsetof(Elf64_Ehdr, e_shnum), 0);
             Put<Elf64_Half>(F, offsetof(Elf64_Ehdr, e_shstrndx), 0);
         }},
        {"SegmentPastEnd.bpl",
         SegmentField<Elf64_Xword>(PT_LOAD, offsetof(Elf64_Phdr, p_filesz), [](const TBytes& F) { return F.size() + 1; }, true)},
        {"SegmentOffsetPastEnd.bpl",
         SegmentField<Elf64_Off>(PT_LOAD, offsetof(Elf64_Phdr, p_offset), [](const TBytes& F) { return F.size() + 0x1000; }, true)},
        {"SegmentSizeWraps.bpl",
         SegmentField<Elf64_Xword>(PT_LOAD, offsetof(Elf64_Phdr, p_filesz), [](const TBytes&) { return ~Elf64_Xword{0}; }, true)},
        {"SegmentHuge.bpl",
         SegmentField<Elf64_Xword>(PT_LOAD, offsetof(Elf64_Phdr, p_memsz), [](const TBytes&) { return Elf64_Xword{1} << 46; }, true)},
        {"SegmentMisaligned.bpl",
         SegmentField<Elf64_Xword>(PT_LOAD, offsetof(Elf64_Phdr, p_align), [](const TBytes&) { return Elf64_Xword{0x1800}; }, true)},
        {"SegmentSmallerInMemory.bpl",
         SegmentField<Elf64_Xword>(PT_LOAD, offsetof(Elf64_Phdr, p_memsz), [](const TBytes& F) {
             // Half of the size in the file: with 0x400 bytes in the file the segment claims 0x200
             // in memory, which leaves no room for the rest.
             return Get<Elf64_Phdr>(F, LastSegmentHeaderAt(F, PT_LOAD)).p_filesz / 2; }, true)},
        {"SegmentsFarApart.bpl",
         SegmentField<Elf64_Addr>(PT_LOAD, offsetof(Elf64_Phdr, p_vaddr), [](const TBytes& F) {
             // Moves the segment by 2^40 bytes, a multiple of the page size. Address and file
             // offset still agree within a page, so the distance between the segments is what is
             // wrong and not the alignment.
             return Get<Elf64_Phdr>(F, LastSegmentHeaderAt(F, PT_LOAD)).p_vaddr + (Elf64_Addr{1} << 40); }, true)},
        {"NoLoadableSegments.bpl",
         [](TBytes& F) {
             const Elf64_Ehdr H = HeaderOf(F);
             for (std::size_t I = 0; I < H.e_phnum; ++I) {
                 const std::size_t At = H.e_phoff + I * H.e_phentsize;
                 // Each loadable segment is turned into an unused entry, since one left over would
                 // still be loadable. The count of program headers stays, which keeps this apart
                 // from NoProgramHeaders.bpl.
                 if (Get<Elf64_Phdr>(F, At).p_type == PT_LOAD) Put<Elf64_Word>(F, At + offsetof(Elf64_Phdr, p_type), PT_NULL);
             }
         }},
        {"NoDynamicSegment.bpl",
         SegmentField<Elf64_Word>(PT_DYNAMIC, offsetof(Elf64_Phdr, p_type), [](const TBytes&) { return Elf64_Word{PT_NULL}; })},
        {"DynamicSegmentOutside.bpl",
         SegmentField<Elf64_Addr>(PT_DYNAMIC, offsetof(Elf64_Phdr, p_vaddr), [](const TBytes&) { return Elf64_Addr{0x7FF000000000}; })},
        {"DynamicSegmentShifted.bpl",
         SegmentField<Elf64_Off>(PT_DYNAMIC, offsetof(Elf64_Phdr, p_offset), [](const TBytes& F) {
             // One dynamic entry further on in the file, with the address unchanged, so file
             // offset and address no longer describe the same bytes.
             return Get<Elf64_Phdr>(F, SegmentHeaderAt(F, PT_DYNAMIC)).p_offset + 16; })},
        {"StringTableOutside.bpl", [](TBytes& F) { Put<Elf64_Addr>(F, DynamicEntryAt(F, DT_STRTAB) + 8, 0x7FF000000000); }},
        {"SymbolTableOutside.bpl", [](TBytes& F) { Put<Elf64_Addr>(F, DynamicEntryAt(F, DT_SYMTAB) + 8, 0x7FF000000000); }},
        {"RelocationsOutside.bpl", [](TBytes& F) { Put<Elf64_Addr>(F, DynamicEntryAt(F, DT_RELA) + 8, 0x7FF000000000); }},
        {"NeededNameOutside.bpl", [](TBytes& F) { Put<Elf64_Xword>(F, DynamicEntryAt(F, DT_NEEDED) + 8, 0x7FFFFFFF); }},
        {"SonameOutside.bpl", [](TBytes& F) { Put<Elf64_Xword>(F, DynamicEntryAt(F, DT_SONAME) + 8, 0x7FFFFFFF); }},
        {"NeedsMissing.bpl", [](TBytes& F) { ReplaceInSection(F, ".dynstr", "Dorvbpl1.bpl", "Dorvbpl9.bpl"); }},
        // Never unmapped once opened; without "Initialize" its load fails after the opening.
        {"CannotBeUnloaded.bpl",
         [](TBytes& F) {
             const std::size_t At = DynamicEntryAt(F, DT_FLAGS_1) + 8;
             // The flag is added to those already set. A good package without a DT_FLAGS_1 entry
             // would make the look-up above throw.
             Put<Elf64_Xword>(F, At, Get<Elf64_Xword>(F, At) | DF_1_NODELETE);
             // The test expects the refusal for the NODELETE mark and not the one for the export,
             // so this file also fixes which of the two is reported.
             ReplaceInSection(F, ".rodata", std::string("Initialize\0", 11), std::string("Initializf\0", 11));
         }},
        {"NoInitialize.bpl", [](TBytes& F) { ReplaceInSection(F, ".rodata", std::string("Initialize\0", 11), std::string("Initializf\0", 11)); }},
        {"ResourcesRenamed.bpl", [](TBytes& F) { ReplaceInSection(F, ".shstrtab", "vcl_resources", "vcl_resourcez"); }},
        {"ResourcesDamaged.bpl", [](TBytes& F) { F[SectionOf(F, "vcl_resources").sh_offset] = 'X'; }},
        {"ResourcesPastEnd.bpl",
         [](TBytes& F) { Put<Elf64_Off>(F, SectionHeaderAt(F, "vcl_resources") + offsetof(Elf64_Shdr, sh_offset), F.size() - 4); }},
        {"ResourceCountHigh.bpl", [](TBytes& F) { Put<std::uint32_t>(F, SectionOf(F, "vcl_resources").sh_offset + 4, 0x10000000); }},
        {"NotPackageModule.bpl",
         [](TBytes& F) {
             const std::size_t At = ResourceDataAt(F, RtRcdata, "PACKAGEINFO");
             // Clears the one bit and keeps the others, so the resource remains readable and is
             // rejected for what it says.
             Put<std::uint32_t>(F, At, Get<std::uint32_t>(F, At) & ~PackageModuleFlag);
         }},
        {"PackageInfoDamaged.bpl", [](TBytes& F) { Put<std::uint32_t>(F, ResourceDataAt(F, RtRcdata, "PACKAGEINFO") + 4, 0x7FFFFFFF); }},
        // What the dynamic loader reads before any code of the package runs,
        // each damaged in a way that made it crash, hang or end the process
        // (found by the load fuzzer, loadfuzz/ beside this file).
        // The second loaded segment moved onto the first.
        {"SegmentsOverlap.bpl",
         [](TBytes& F) {
             // Index 1 is the second loadable segment, since the count starts at 0.
             const std::size_t Second = SegmentHeaderAt(F, PT_LOAD, 1);
             // The new address is the file offset within its page, so the two still agree modulo
             // the page size and the alignment check has nothing to report. An offset of 0x2340
             // gives the address 0x340, in the first page of the module.
             Put<Elf64_Addr>(F, Second + offsetof(Elf64_Phdr, p_vaddr), Get<Elf64_Phdr>(F, Second).p_offset % 0x1000);
         }},
        {"FirstSegmentUnreadable.bpl", SegmentField<Elf64_Word>(PT_LOAD, offsetof(Elf64_Phdr, p_flags), [](const TBytes&) { return Elf64_Word{0}; })},
        {"ThreadLocalSegmentOutside.bpl", [](TBytes& F) { RetypeSegment(F, PT_GNU_STACK, PT_TLS, 0, FarAway, 16); }},
        {"RelroOutsideWritable.bpl",
         SegmentField<Elf64_Addr>(PT_GNU_RELRO, offsetof(Elf64_Phdr, p_vaddr), [](const TBytes&) { return Elf64_Addr{0}; })},
        {"ProgramHeaderSegmentWrong.bpl",
         [](TBytes& F) { RetypeSegment(F, PT_GNU_STACK, PT_PHDR, HeaderOf(F).e_phoff, HeaderOf(F).e_phoff, sizeof(Elf64_Phdr)); }},
        {"NoteTooLong.bpl", [](TBytes& F) { Put<Elf64_Word>(F, SectionOf(F, ".note.gnu.build-id").sh_offset + 4, 0x1000000); }},
        {"UnwindTableOutside.bpl",
         SegmentField<Elf64_Addr>(PT_GNU_EH_FRAME, offsetof(Elf64_Phdr, p_vaddr), [](const TBytes&) { return FarAway; })},
        {"DynamicWithoutEnd.bpl",
         [](TBytes& F) {
             const Elf64_Shdr D = SectionOf(F, ".dynamic");
             // Goes through the whole section because a linker may leave several empty entries at
             // its end, and the first one left would end the list. The replacement is a valid
             // entry with the right value, so the lack of an end is the only damage.
             for (std::size_t At = D.sh_offset; At < D.sh_offset + D.sh_size; At += sizeof(Elf64_Dyn))
                 if (Get<Elf64_Dyn>(F, At).d_tag == DT_NULL) Put<Elf64_Dyn>(F, At, Elf64_Dyn{DT_SYMENT, {sizeof(Elf64_Sym)}});
         }},
        {"RelocationSizeMissing.bpl", [](TBytes& F) { Retag(F, DT_RELASZ, DT_DEBUG); }},
        {"RelocationEntrySizeWrong.bpl", [](TBytes& F) { Put<Elf64_Xword>(F, DynamicEntryAt(F, DT_RELAENT) + 8, 16); }},
        {"RelocationSizeUneven.bpl", [](TBytes& F) { Put<Elf64_Xword>(F, DynamicEntryAt(F, DT_RELASZ) + 8, DynamicValue(F, DT_RELASZ) - 8); }},
        {"NoHashTable.bpl", [](TBytes& F) { Retag(F, DT_GNU_HASH, DT_DEBUG); }},
        {"StringTableUnterminated.bpl", [](TBytes& F) { Put<Elf64_Xword>(F, DynamicEntryAt(F, DT_STRSZ) + 8, DynamicValue(F, DT_STRSZ) - 1); }},
        {"HashBloomNotPowerOfTwo.bpl", [](TBytes& F) { Put<std::uint32_t>(F, SectionOf(F, ".gnu.hash").sh_offset + 8, 3); }},
        {"HashNoBuckets.bpl", [](TBytes& F) { Put<std::uint32_t>(F, SectionOf(F, ".gnu.hash").sh_offset, 0); }},
        {"SymbolNameOutside.bpl", [](TBytes& F) { Put<Elf64_Word>(F, SectionOf(F, ".dynsym").sh_offset + sizeof(Elf64_Sym), 0x7FFFFFFF); }},
        {"UndefinedSymbolHidden.bpl",
         [](TBytes& F) { F[SectionOf(F, ".dynsym").sh_offset + sizeof(Elf64_Sym) + offsetof(Elf64_Sym, st_other)] = STV_HIDDEN; }},
        {"SymbolOutside.bpl", [](TBytes& F) { Put<Elf64_Addr>(F, SymbolAt(F, "_end") + offsetof(Elf64_Sym, st_value), FarAway); }},
        {"IndirectFunctionInData.bpl",
         [](TBytes& F) { F[SymbolAt(F, "_end") + offsetof(Elf64_Sym, st_info)] = ELF64_ST_INFO(STB_GLOBAL, STT_GNU_IFUNC); }},
        {"ThreadLocalSymbolWithoutStorage.bpl",
         [](TBytes& F) { F[SymbolAt(F, "_end") + offsetof(Elf64_Sym, st_info)] = ELF64_ST_INFO(STB_GLOBAL, STT_TLS); }},
        {"SymbolVersionUnknown.bpl", [](TBytes& F) { Put<std::uint16_t>(F, SectionOf(F, ".gnu.version").sh_offset + 2, 0x7FF0); }},
        {"VersionsWithoutSymbolVersions.bpl", [](TBytes& F) { Retag(F, DT_VERSYM, DT_DEBUG); }},
        {"VersionNeedOfModuleNotRequired.bpl",
         [](TBytes& F) { Put<Elf64_Word>(F, SectionOf(F, ".gnu.version_r").sh_offset + offsetof(Elf64_Verneed, vn_file), StringOffset(F, "Dorvbpl2.bpl")); }},
        {"VersionNeedChainOutside.bpl",
         [](TBytes& F) {
             const std::size_t Need = SectionOf(F, ".gnu.version_r").sh_offset;
             // vn_aux counts from the start of its version need record, and vna_next from the
             // start of the entry it stands in. The patched link thus leads 0x10000000 bytes past
             // the first entry, beyond the tables of the package.
             Put<Elf64_Word>(F, Need + Get<Elf64_Verneed>(F, Need).vn_aux + offsetof(Elf64_Vernaux, vna_next), 0x10000000);
         }},
        {"RelocationTypeUnknown.bpl", [](TBytes& F) { SetRelocationType(F, RelocationAt(F, ".rela.dyn", R_X86_64_64), R_X86_64_NUM); }},
        {"CopyRelocation.bpl", [](TBytes& F) { SetRelocationType(F, RelocationAt(F, ".rela.dyn", R_X86_64_64), R_X86_64_COPY); }},
        {"RelocationInReadOnlyMemory.bpl",
         [](TBytes& F) { Put<Elf64_Addr>(F, RelocationAt(F, ".rela.dyn", R_X86_64_RELATIVE, 10) + offsetof(Elf64_Rela, r_offset), 0); }},
        {"RelocationSymbolOutside.bpl", [](TBytes& F) { SetRelocationSymbol(F, RelocationAt(F, ".rela.dyn", R_X86_64_64), 0xFFFFFF); }},
        {"SymbolicRelocationWithoutSymbol.bpl", [](TBytes& F) { SetRelocationSymbol(F, RelocationAt(F, ".rela.dyn", R_X86_64_64), 0); }},
        {"RelativeRelocationOutside.bpl",
         [](TBytes& F) { Put<Elf64_Sxword>(F, RelocationAt(F, ".rela.dyn", R_X86_64_RELATIVE, 10) + offsetof(Elf64_Rela, r_addend), FarAway); }},
        {"RelativeCountTooHigh.bpl", [](TBytes& F) { Put<Elf64_Xword>(F, DynamicEntryAt(F, DT_RELACOUNT) + 8, DynamicValue(F, DT_RELACOUNT) + 1); }},
        {"RelocationsOverlap.bpl",
         [](TBytes& F) {
             // Takes the address from the second relative relocation and gives it to the third, so
             // both patch the same word. Type and addend of the third stay valid.
             const Elf64_Addr Other = Get<Elf64_Rela>(F, RelocationAt(F, ".rela.dyn", R_X86_64_RELATIVE, 1)).r_offset;
             Put<Elf64_Addr>(F, RelocationAt(F, ".rela.dyn", R_X86_64_RELATIVE, 2) + offsetof(Elf64_Rela, r_offset), Other);
         }},
        {"ThreadLocalRelocationOfAddress.bpl", [](TBytes& F) { SetRelocationType(F, RelocationAt(F, ".rela.dyn", R_X86_64_64), R_X86_64_TPOFF64); }},
        {"GlobalOffsetUnaligned.bpl",
         [](TBytes& F) {
             // Here At is the offset of the r_offset field, not of the relocation, so the next
             // line can read and write it directly.
             const std::size_t At = RelocationAt(F, ".rela.dyn", R_X86_64_GLOB_DAT) + offsetof(Elf64_Rela, r_offset);
             // Four bytes on, the 8-byte slot straddles two slots of the table. An address of
             // 0x3FC8 becomes 0x3FCC, which is no multiple of 8.
             Put<Elf64_Addr>(F, At, Get<Elf64_Addr>(F, At) + 4);
         }},
        // The size of a weak symbol that no module defines.
        {"SizeOfMissingSymbol.bpl",
         [](TBytes& F) {
             const Elf64_Shdr Symbols = SectionOf(F, ".dynsym");
             // The loop has no limit of its own: when the relocations of this type run out,
             // RelocationAt throws, and the run ends with that message.
             for (int Nth = 0;; ++Nth) {
                 const std::size_t At = RelocationAt(F, ".rela.dyn", R_X86_64_GLOB_DAT, Nth);
                 // The upper half of r_info is the symbol's number; times the entry size, it gives
                 // the place in the symbol table.
                 const auto Symbol = Get<Elf64_Sym>(F, Symbols.sh_offset + ELF64_R_SYM(Get<Elf64_Rela>(F, At).r_info) * sizeof(Elf64_Sym));
                 // Both conditions are needed. A defined symbol has a size, and a strong undefined
                 // one that nobody defines would already stop the load for another reason; a weak
                 // one may stay unresolved.
                 if (Symbol.st_shndx != SHN_UNDEF || ELF64_ST_BIND(Symbol.st_info) != STB_WEAK) continue;
                 SetRelocationType(F, At, R_X86_64_SIZE32);
                 // Ends the search after one patch. Going on would change further relocations and
                 // finally throw when none is left.
                 return;
             }
         }},
        {"InitializerInData.bpl",
         [](TBytes& F) {
             // DT_INIT_ARRAY gives the address of the first slot, and the relocation that fills
             // this slot carries the initializer's address as its addend. The new addend points to
             // .rodata, which is loaded but is no code, so the check for code has to catch it and
             // not the check for loaded memory.
             Put<Elf64_Sxword>(F, RelocationPatching(F, DynamicValue(F, DT_INIT_ARRAY)) + offsetof(Elf64_Rela, r_addend),
                               static_cast<Elf64_Sxword>(SectionOf(F, ".rodata").sh_addr));
         }},
        {"InitInData.bpl", [](TBytes& F) { Put<Elf64_Addr>(F, DynamicEntryAt(F, DT_INIT) + 8, SectionOf(F, ".rodata").sh_addr); }},
        // Still in its code, four bytes into _init.
        {"InitInsideFunction.bpl", [](TBytes& F) { Put<Elf64_Addr>(F, DynamicEntryAt(F, DT_INIT) + 8, DynamicValue(F, DT_INIT) + 4); }},
        // The records of the first module's needed versions where the loader
        // has already adjusted the dynamic section in place.
        {"VersionNeedsInDynamicSection.bpl",
         [](TBytes& F) {
             const Elf64_Shdr Needs = SectionOf(F, ".gnu.version_r");
             const Elf64_Shdr Dynamic = SectionOf(F, ".dynamic");
             // vn_aux is relative to the record, so the distance is taken between addresses, as
             // the loader follows it in memory; file offsets could differ from that. The link then
             // ends inside a loaded segment, and a test for "outside" alone would not notice it.
             Put<Elf64_Word>(F, Needs.sh_offset + offsetof(Elf64_Verneed, vn_aux), static_cast<Elf64_Word>(Dynamic.sh_addr - Needs.sh_addr));
         }},
        {"FiniInData.bpl", [](TBytes& F) { Put<Elf64_Addr>(F, DynamicEntryAt(F, DT_FINI) + 8, SectionOf(F, ".rodata").sh_addr); }},
        {"CodeNotInFile.bpl", [](TBytes& F) { Put<Elf64_Xword>(F, SegmentHeaderAt(F, PT_LOAD, 1) + offsetof(Elf64_Phdr, p_filesz), 0); }},
        // A relative relocation moved onto the address of the initializers
        // in the dynamic section.
        {"RelocationOfDynamicSection.bpl",
         [](TBytes& F) {
             const Elf64_Shdr D = SectionOf(F, ".dynamic");
             // Turns a file offset into an address: the entry's distance from the start of the
             // section, plus the section's address. With the section at offset 0x2E00 and address
             // 0x3E00 and the entry at 0x2E40, its value is at 0x3E00 + 0x48 = 0x3E48.
             Put<Elf64_Addr>(F, RelocationAt(F, ".rela.dyn", R_X86_64_RELATIVE, 10) + offsetof(Elf64_Rela, r_offset),
                             D.sh_addr + (DynamicEntryAt(F, DT_INIT_ARRAY) + 8 - D.sh_offset));
         }},
        // A pointer to a unit's entry, past its start.
        {"PointerIntoFunction.bpl",
         [](TBytes& F) {
             const Elf64_Shdr Symbols = SectionOf(F, ".dynsym");
             // Tries the 64-bit address relocations in turn until one names a function; as above,
             // RelocationAt ends a search without result by throwing.
             for (int Nth = 0;; ++Nth) {
                 const std::size_t At = RelocationAt(F, ".rela.dyn", R_X86_64_64, Nth);
                 const auto Symbol = Get<Elf64_Sym>(F, Symbols.sh_offset + ELF64_R_SYM(Get<Elf64_Rela>(F, At).r_info) * sizeof(Elf64_Sym));
                 if (ELF64_ST_TYPE(Symbol.st_info) != STT_FUNC) continue;
                 // The loader adds the addend to the symbol's address, so the pointer lands that
                 // far behind the function's start instead of on it.
                 Put<Elf64_Sxword>(F, At + offsetof(Elf64_Rela, r_addend), 0x80000);
                 return;
             }
         }},
        // A function that it imports renamed to a variable of the run-time
        // package: the loader would bind the unit table's row to the
        // variable, and the unload would call it.
        {"ImportOfFunctionNamesData.bpl",
         [](TBytes& F) {
             // Only the name's offset changes; the entry still says that it is a function, which
             // is the contradiction the loader must see. An undefined symbol is not in the
             // module's GNU hash table, so the renaming leaves that table right. StringOffset
             // needs the variable's name to be in the string table already.
             Put<Elf64_Word>(F, SymbolAt(F, "_ZN8Sysutils8FinalizeEv") + offsetof(Elf64_Sym, st_name),
                             StringOffset(F, "_ZN6System17UnitTableObserverE"));
         }},
        // Never unmapped once opened, and that import renamed too: what
        // LoadPackage refuses first is what would keep it, but the dynamic
        // loader alone would bind the import to the variable.
        {"CannotBeUnloadedImportNamesData.bpl",
         [](TBytes& F) {
             const std::size_t At = DynamicEntryAt(F, DT_FLAGS_1) + 8;
             // Expected is the refusal for this mark, while ImportOfFunctionNamesData.bpl, with
             // the same renamed import but without the mark, is refused for the import.
             Put<Elf64_Xword>(F, At, Get<Elf64_Xword>(F, At) | DF_1_NODELETE);
             Put<Elf64_Word>(F, SymbolAt(F, "_ZN8Sysutils8FinalizeEv") + offsetof(Elf64_Sym, st_name),
                             StringOffset(F, "_ZN6System17UnitTableObserverE"));
         }},
        // The name of the first exported row where the file holds no text.
        {"ExportNameOutsideFile.bpl",
         [](TBytes& F) {
             // The first word of vcl_exports is the pointer to the first row's name, filled by a
             // relocation. Its new target .bss has an address in memory but no bytes in the file,
             // so a reader that looks the name up in the file finds none.
             Put<Elf64_Sxword>(F, RelocationPatching(F, SectionOf(F, "vcl_exports").sh_addr) + offsetof(Elf64_Rela, r_addend),
                               static_cast<Elf64_Sxword>(SectionOf(F, ".bss").sh_addr));
         }},
    };
    return Copies;
}

// Damaged procedure linkage tables and thread-local storage, made from a good
// package that has them: the modules of this tree call other modules through
// their GOT, without a PLT, and keep nothing per thread.
const std::vector<TCopy>& PatchedCopiesWithPlt() {
    // A table of its own because these patches look for .rela.plt and thread-local relocations; on
    // a package without them the look-ups would throw and stop the whole run.
    static const std::vector<TCopy> Copies = {
        // The number of the module's own thread-local storage relocated as an
        // address: __tls_get_addr would get that for a module number.
        {"ThreadLocalNumberAsAddress.bpl",
         [](TBytes& F) { SetRelocationType(F, RelocationAt(F, ".rela.dyn", R_X86_64_DTPMOD64), R_X86_64_RELATIVE); }},
        {"PltRelocationsEmpty.bpl", [](TBytes& F) { Put<Elf64_Xword>(F, DynamicEntryAt(F, DT_PLTRELSZ) + 8, 0); }},
        {"PltRelocationKindRel.bpl", [](TBytes& F) { Put<Elf64_Xword>(F, DynamicEntryAt(F, DT_PLTREL) + 8, DT_REL); }},
        {"PltRelocationKindMissing.bpl", [](TBytes& F) { Retag(F, DT_PLTREL, DT_DEBUG); }},
        {"PltRelocationNone.bpl",
         [](TBytes& F) { SetRelocationType(F, RelocationAt(F, ".rela.plt", R_X86_64_JUMP_SLOT), R_X86_64_NONE); }},
        // A slot bound to the type information of a class, which it would call.
        {"PltRelocationOfData.bpl",
         [](TBytes& F) {
             // A relocation names its symbol by number, so the entry's distance from the start of
             // the table is divided by the entry size of 24 bytes: an entry 240 bytes in is symbol
             // 10.
             const auto Index =
                 (SymbolAt(F, "_ZTIN8Stdctrls6TLabelE") - SectionOf(F, ".dynsym").sh_offset) / sizeof(Elf64_Sym);
             SetRelocationSymbol(F, RelocationAt(F, ".rela.plt", R_X86_64_JUMP_SLOT),
                                 static_cast<std::uint32_t>(Index));
         }},
        {"PltRelocationOfMarker.bpl",
         [](TBytes& F) {
             // _end marks the end of the module's data and is no function either. Unlike the type
             // information above it is a bare marker, and both must be refused with the same
             // reason.
             const auto Index = (SymbolAt(F, "_end") - SectionOf(F, ".dynsym").sh_offset) / sizeof(Elf64_Sym);
             SetRelocationSymbol(F, RelocationAt(F, ".rela.plt", R_X86_64_JUMP_SLOT),
                                 static_cast<std::uint32_t>(Index));
         }},
        {"PltRelocationOffSlot.bpl",
         [](TBytes& F) {
             const Elf64_Shdr Plt = SectionOf(F, ".rela.plt");
             // The table starts with three reserved words, 24 bytes, followed by one 8-byte slot
             // for each relocation. With 5 relocations the first address past it is DT_PLTGOT +
             // 64. That address is still aligned, so nothing but the place is wrong.
             const Elf64_Addr PastLast = DynamicValue(F, DT_PLTGOT) + 24 + 8 * (Plt.sh_size / sizeof(Elf64_Rela));
             Put<Elf64_Addr>(F, RelocationAt(F, ".rela.plt", R_X86_64_JUMP_SLOT) + offsetof(Elf64_Rela, r_offset),
                             PastLast);
         }},
    };
    return Copies;
}

// Replaces a file left by an earlier run. A file that cannot be opened puts the stream in a failed
// state, so the one check after the write reports that case too.
void Write(const std::filesystem::path& Directory, const std::string& Name, const TBytes& Content) {
    std::ofstream Out(Directory / Name, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Content.data()), static_cast<std::streamsize>(Content.size()));
    if (!Out) throw std::runtime_error("cannot write " + (Directory / Name).string());
}

// Writes the whole corpus. Inputs begins at OBJECT_FILE: 0 is the object file, 1 the fixed program
// and 2, if InputCount is 3, the 32-bit library.
void MakeCorpus(const std::filesystem::path& Out, const TBytes& Good, const TBytes& GoodWithPlt, char** Inputs,
                int InputCount) {
    // An existing directory is fine, but nothing in it is removed: a file whose row has gone from
    // the tables stays there until someone deletes it.
    std::filesystem::create_directories(Out);
    const Elf64_Ehdr H = HeaderOf(Good);
    // Tested before anything is written, since the patches read the file through the 64-bit
    // structures and would find nonsense in another class.
    if (H.e_ident[EI_CLASS] != ELFCLASS64 || H.e_type != ET_DYN)
        throw std::runtime_error("the good package is no 64-bit library");

    const std::string Text = "This is a text file, not a package.\n";
    Write(Out, "Empty.bpl", {});
    Write(Out, "Text.bpl", TBytes(Text.begin(), Text.end()));
    Write(Out, "Object.bpl", ReadBytes(Inputs[0]));
    Write(Out, "FixedProgram.bpl", ReadBytes(Inputs[1]));
    // The running maker itself serves as the position-independent program. Such a program has the
    // ELF type of a shared library, ET_DYN, so the type field cannot tell it apart. The maker has
    // to be linked that way for the file to differ in kind from FixedProgram.bpl.
    Write(Out, "Program.bpl", ReadBytes(Vcl::Platform::ExecutablePath()));
    if (InputCount > 2) {
        Write(Out, "Library32.bpl", ReadBytes(Inputs[2]));
    } else {
        // A copy, because Good is still needed whole for the cuts and patches below.
        TBytes Copy = Good;
        Copy[EI_CLASS] = ELFCLASS32;
        Write(Out, "Library32.bpl", Copy);
    }

    // Cuts at the places where each check of the file begins to matter.
    const Elf64_Phdr FirstLoad = Get<Elf64_Phdr>(Good, SegmentHeaderAt(Good, PT_LOAD));
    const Elf64_Phdr LastLoad = Get<Elf64_Phdr>(Good, LastSegmentHeaderAt(Good, PT_LOAD));
    // The sizes that remain after each cut, taken from the good package's own header where they
    // depend on its layout. Fixed ones fall inside the 4-byte magic (3), right behind it (4),
    // inside the 16-byte identification (10) and inside the 64-byte header (40).
    // CutInProgramHeaders leaves one whole program header and 7 bytes of the next.
    const struct {
        const char* Name;
        std::size_t Size;
    } Cuts[] = {
        {"CutInMagic.bpl", 3},
        {"CutAfterMagic.bpl", 4},
        {"CutInIdent.bpl", 10},
        {"CutInHeader.bpl", 40},
        {"CutAtProgramHeaders.bpl", H.e_phoff},
        {"CutInProgramHeaders.bpl", H.e_phoff + H.e_phentsize + 7},
        {"CutInFirstSegment.bpl", FirstLoad.p_offset + FirstLoad.p_filesz / 2},
        {"CutInLastSegment.bpl", LastLoad.p_offset + LastLoad.p_filesz / 2},
        {"CutBeforeSectionHeaders.bpl", H.e_shoff - 1},
        {"CutInSectionHeaders.bpl", H.e_shoff + 3 * sizeof(Elf64_Shdr) + 5},
        {"CutLastByte.bpl", Good.size() - 1},
    };
    // Cut throws if a size is not below the file's, for example if the section headers did not lie
    // near the end, so each of these files is truly shorter.
    for (const auto& C : Cuts) Write(Out, C.Name, Cut(Good, C.Size));

    // The pairs hold pointers, so neither the tables nor the packages are copied here. Each table
    // goes with the package it was written for.
    for (const auto& [Copies, Original] :
         {std::pair{&PatchedCopies(), &Good}, std::pair{&PatchedCopiesWithPlt(), &GoodWithPlt}})
        for (const TCopy& C : *Copies) {
            // A fresh copy for each patch, so damage does not add up and the order of the rows
            // does not matter.
            TBytes Copy = *Original;
            C.Patch(Copy);
            // Catches a patch that wrote what was there already, for instance a flag the good
            // package has by itself. The test would otherwise expect a refusal of a good file.
            if (Copy == *Original) throw std::runtime_error(std::string(C.Name) + " is the same as the good package");
            Write(Out, C.Name, Copy);
        }
}

}  // namespace

int main(int ArgC, char** ArgV) {
    // The program's name counts as well: 6 without the optional 32-bit library, 7 with it.
    if (ArgC < 6 || ArgC > 7) {
        std::fprintf(
            stderr,
            "usage: %s OUTPUT_DIRECTORY GOOD_PACKAGE GOOD_PACKAGE_WITH_PLT OBJECT_FILE FIXED_PROGRAM [LIBRARY_32]\n",
            ArgV[0]);
        // Wrong usage gives 2 and a failed run 1, so a build log shows which it was.
        return 2;
    }
    try {
        // The first three arguments are used here; the rest are passed on from OBJECT_FILE. An
        // ArgC of 7 leaves 3 inputs, one of 6 leaves 2.
        MakeCorpus(ArgV[1], ReadBytes(ArgV[2]), ReadBytes(ArgV[3]), ArgV + 4, ArgC - 4);
    } catch (const std::exception& E) {
        // The first failure ends the run. Files written before it stay in the directory, so the
        // non-zero exit status is what tells the build that the corpus is incomplete.
        std::fprintf(stderr, "%s: %s\n", ArgV[0], E.what());
        return 1;
    }
    return 0;
}
