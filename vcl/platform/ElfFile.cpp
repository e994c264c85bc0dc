#include "ElfFile.hpp"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>

namespace Vcl::Platform {

namespace {

constexpr const char* ResourceSection = "vcl_resources";

// A package file up to this size is read whole, in one system call, and
// libelf works on that copy: reading the file itself, libelf makes a dozen
// small reads, each a system call. A larger file (debug information, say) is
// left to libelf.
constexpr std::uint64_t WholeReadLimit = std::uint64_t{1} << 20;

// Closes what it opened on every way out.
struct TElfHandle {
    int Fd = -1;
    Elf* File = nullptr;
    std::unique_ptr<char[]> Image;  // the whole file, when it was read whole
    ~TElfHandle() {
        if (File) elf_end(File);
        if (Fd >= 0) close(Fd);
    }
};

bool Within(std::uint64_t Offset, std::uint64_t Size, std::uint64_t FileSize) {
    return Offset <= FileSize && Size <= FileSize - Offset;
}

TModuleFile Refuse(TModuleFile::TKind Kind, std::string Problem) {
    TModuleFile Result;
    Result.Kind = Kind;
    Result.Problem = std::move(Problem);
    return Result;
}

std::string LibelfReason() {
    const char* Message = elf_errmsg(-1);
    return Message ? Message : "unknown failure";
}

// More memory than any package needs. When the loader cannot map all of a
// segment it fails but leaves what it mapped behind, so a file that asks for
// more is refused before the loader sees it.
constexpr std::uint64_t LargestImage = std::uint64_t{256} << 20;

struct TLoadSegment {
    std::uint64_t Offset, FileSize, Address, MemorySize;
};

bool IsPowerOfTwo(std::uint64_t Value) { return Value != 0 && (Value & (Value - 1)) == 0; }

// The loaded segment whose memory holds Size bytes at Address, or null.
const TLoadSegment* SegmentHolding(const std::vector<TLoadSegment>& Loads, std::uint64_t Address, std::uint64_t Size) {
    for (const TLoadSegment& S : Loads)
        if (Address >= S.Address && Within(Address - S.Address, Size, S.MemorySize)) return &S;
    return nullptr;
}

// The loader reads the dynamic segment from the mapped image and follows
// every address in it without a check: one that points outside the image
// makes dlopen fault. Empty when the segment and its addresses are sound.
std::string CheckDynamicSegment(Elf* File, const GElf_Phdr& Dynamic, const std::vector<TLoadSegment>& Loads, std::uint64_t FileSize) {
    const TLoadSegment* Holder = SegmentHolding(Loads, Dynamic.p_vaddr, Dynamic.p_memsz);
    if (!Holder || !Within(Dynamic.p_offset, Dynamic.p_filesz, FileSize) || Dynamic.p_offset < Holder->Offset ||
        Dynamic.p_offset - Holder->Offset != Dynamic.p_vaddr - Holder->Address)
        return "its dynamic segment lies outside its loaded segments";
    Elf_Data* Data = elf_getdata_rawchunk(File, static_cast<off_t>(Dynamic.p_offset), Dynamic.p_filesz, ELF_T_DYN);
    if (!Data) return "its dynamic segment cannot be read: " + LibelfReason();
    // Its nodes from the stack: a dynamic section has a few dozen entries, and
    // as many allocations would cost more than the rest of the check.
    alignas(std::max_align_t) unsigned char Nodes[4096];
    std::pmr::monotonic_buffer_resource Pool(Nodes, sizeof Nodes);
    std::pmr::map<std::int64_t, std::uint64_t> Values(&Pool);
    std::vector<std::uint64_t> Names;
    GElf_Dyn Entry;
    for (int I = 0; gelf_getdyn(Data, I, &Entry) && Entry.d_tag != DT_NULL; ++I) {
        // The loader never unmaps such a library: a load that fails after
        // the opening would leave it mapped, in the module list and callable.
        if (Entry.d_tag == DT_FLAGS_1 && (Entry.d_un.d_val & DF_1_NODELETE))
            return "it can never be unloaded (it is marked NODELETE)";
        Values.emplace(Entry.d_tag, Entry.d_un.d_val);
        if (Entry.d_tag == DT_NEEDED || Entry.d_tag == DT_SONAME || Entry.d_tag == DT_RPATH || Entry.d_tag == DT_RUNPATH)
            Names.push_back(Entry.d_un.d_val);
    }
    // Each table, with the entry that gives its size where there is one.
    static const std::pair<std::int64_t, std::int64_t> Tables[] = {
        {DT_STRTAB, DT_STRSZ},       {DT_SYMTAB, 0},   {DT_HASH, 0},         {DT_GNU_HASH, 0},
        {DT_RELA, DT_RELASZ},        {DT_REL, DT_RELSZ}, {DT_JMPREL, DT_PLTRELSZ}, {DT_PLTGOT, 0},
        {DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, {DT_FINI_ARRAY, DT_FINI_ARRAYSZ}, {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ},
        {DT_INIT, 0},                {DT_FINI, 0},     {DT_VERSYM, 0},       {DT_VERNEED, 0}, {DT_VERDEF, 0},
    };
    for (const auto& [AddressTag, SizeTag] : Tables) {
        const auto Address = Values.find(AddressTag);
        if (Address == Values.end()) continue;
        const auto Size = SizeTag ? Values.find(SizeTag) : Values.end();
        if (!SegmentHolding(Loads, Address->second, Size == Values.end() ? 1 : Size->second))
            return "a table of its dynamic section lies outside its loaded segments";
    }
    const auto Strings = Values.find(DT_STRSZ);
    for (const std::uint64_t Name : Names)
        if (Strings == Values.end() || Name >= Strings->second) return "a name in its dynamic section lies outside its string table";
    return std::string();
}

}  // namespace

TModuleFile InspectModuleFile(const std::string& Path) {
    TElfHandle H;
    // Without O_NONBLOCK, opening a pipe would wait for a writer.
    H.Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (H.Fd < 0) return Refuse(TModuleFile::Unreadable, std::strerror(errno));
    struct stat Status {};
    if (fstat(H.Fd, &Status) != 0) return Refuse(TModuleFile::Unreadable, std::strerror(errno));
    if (S_ISDIR(Status.st_mode)) return Refuse(TModuleFile::Unreadable, "a directory, not a file");
    if (!S_ISREG(Status.st_mode)) return Refuse(TModuleFile::Unreadable, "not a regular file");
    const auto FileSize = static_cast<std::uint64_t>(Status.st_size);

    if (FileSize <= WholeReadLimit) {
        H.Image.reset(new char[FileSize ? FileSize : 1]);
        if (pread(H.Fd, H.Image.get(), FileSize, 0) != static_cast<ssize_t>(FileSize)) H.Image.reset();
    }
    unsigned char Ident[EI_NIDENT] = {};
    const ssize_t Got = H.Image ? static_cast<ssize_t>(std::min<std::uint64_t>(FileSize, sizeof Ident))
                                : pread(H.Fd, Ident, sizeof Ident, 0);
    if (H.Image) std::memcpy(Ident, H.Image.get(), static_cast<std::size_t>(Got));
    if (Got < 0) return Refuse(TModuleFile::Unreadable, std::strerror(errno));
    if (Got < static_cast<ssize_t>(SELFMAG) || std::memcmp(Ident, ELFMAG, SELFMAG) != 0)
        return Refuse(TModuleFile::NotElf, "not an ELF file");
    if (Got < EI_NIDENT) return Refuse(TModuleFile::Damaged, "the file ends inside its ELF header");
    if (Ident[EI_CLASS] == ELFCLASS32) return Refuse(TModuleFile::WrongClass, "a 32-bit ELF file");
    if (Ident[EI_CLASS] != ELFCLASS64) return Refuse(TModuleFile::WrongClass, "an ELF file of an unknown class");
    if (Ident[EI_DATA] == ELFDATA2MSB) return Refuse(TModuleFile::WrongByteOrder, "an ELF file in big-endian byte order");
    if (Ident[EI_DATA] != ELFDATA2LSB) return Refuse(TModuleFile::WrongByteOrder, "an ELF file of an unknown byte order");
    if (Ident[EI_VERSION] != EV_CURRENT) return Refuse(TModuleFile::Damaged, "an ELF file of an unknown version");
    if (FileSize < sizeof(Elf64_Ehdr)) return Refuse(TModuleFile::Damaged, "the file ends inside its ELF header");

    elf_version(EV_CURRENT);
    if (H.Image) H.File = elf_memory(H.Image.get(), FileSize);
    if (!H.File) H.File = elf_begin(H.Fd, ELF_C_READ, nullptr);
    if (!H.File) return Refuse(TModuleFile::Damaged, "its ELF headers cannot be read: " + LibelfReason());
    GElf_Ehdr Header;
    if (!gelf_getehdr(H.File, &Header))
        return Refuse(TModuleFile::Damaged, "its ELF header cannot be read: " + LibelfReason());
    if (Header.e_machine != EM_X86_64) return Refuse(TModuleFile::WrongMachine, "built for another machine than x86-64");
    switch (Header.e_type) {
    case ET_DYN:
        break;
    case ET_REL:
        return Refuse(TModuleFile::ObjectFile, "an object file, not a shared library");
    case ET_EXEC:
        return Refuse(TModuleFile::Program, "a program, not a shared library");
    default:
        return Refuse(TModuleFile::OtherType, "an ELF file of type " + std::to_string(Header.e_type) + ", not a shared library");
    }

    // The loader maps every segment; one that lies past the end of the file
    // would fault when touched, so such a file is refused before it is opened.
    if (Header.e_phnum == 0) return Refuse(TModuleFile::Damaged, "it has no program headers");
    if (Header.e_phentsize != sizeof(Elf64_Phdr) ||
        !Within(Header.e_phoff, std::uint64_t{Header.e_phnum} * Header.e_phentsize, FileSize))
        return Refuse(TModuleFile::Damaged, "its program headers lie outside the file");
    std::vector<TLoadSegment> Loads;
    std::optional<GElf_Phdr> Dynamic;
    std::uint64_t Lowest = ~std::uint64_t{0}, Highest = 0;
    for (int I = 0; I < Header.e_phnum; ++I) {
        GElf_Phdr Segment;
        if (!gelf_getphdr(H.File, I, &Segment))
            return Refuse(TModuleFile::Damaged, "a program header cannot be read: " + LibelfReason());
        if (Segment.p_type == PT_DYNAMIC) Dynamic = Segment;
        if (Segment.p_type != PT_LOAD) continue;
        if (!Within(Segment.p_offset, Segment.p_filesz, FileSize))
            return Refuse(TModuleFile::Damaged, "a segment lies outside the file (truncated?)");
        // The loader maps a segment at an address that agrees with its file
        // offset modulo the alignment, which must be a power of two.
        if (Segment.p_align > 1 &&
            (!IsPowerOfTwo(Segment.p_align) || (Segment.p_vaddr - Segment.p_offset) % Segment.p_align != 0))
            return Refuse(TModuleFile::Damaged, "a segment is not aligned as the loader requires");
        if (Segment.p_memsz < Segment.p_filesz)
            return Refuse(TModuleFile::Damaged, "a segment is smaller in memory than in the file");
        if (Segment.p_memsz > LargestImage || Segment.p_vaddr > ~std::uint64_t{0} - Segment.p_memsz)
            return Refuse(TModuleFile::Damaged, "a segment takes more memory than a package may");
        Lowest = std::min<std::uint64_t>(Lowest, Segment.p_vaddr);
        Highest = std::max<std::uint64_t>(Highest, Segment.p_vaddr + Segment.p_memsz);
        Loads.push_back({Segment.p_offset, Segment.p_filesz, Segment.p_vaddr, Segment.p_memsz});
    }
    if (!Dynamic) return Refuse(TModuleFile::Damaged, "it has no dynamic section");
    if (Loads.empty()) return Refuse(TModuleFile::Damaged, "it has no loadable segments");
    if (Highest - Lowest > LargestImage) return Refuse(TModuleFile::Damaged, "its segments span more memory than a package may");
    if (const std::string Problem = CheckDynamicSegment(H.File, *Dynamic, Loads, FileSize); !Problem.empty())
        return Refuse(TModuleFile::Damaged, Problem);

    TModuleFile Result;
    Result.Kind = TModuleFile::SharedLibrary;
    // A stripped library may have no section headers at all; then it has no
    // resources either.
    if (Header.e_shoff == 0) return Result;
    // libelf takes section headers that lie past the end of the file for no
    // sections at all, so their place is checked here.
    if (Header.e_shentsize != sizeof(Elf64_Shdr) || !Within(Header.e_shoff, sizeof(Elf64_Shdr), FileSize))
        return Refuse(TModuleFile::Damaged, "its section headers lie outside the file (truncated?)");
    std::uint64_t SectionCount = Header.e_shnum;
    if (SectionCount == 0) {
        // So many sections that their number is kept in the first section header.
        Elf64_Shdr First;
        if (pread(H.Fd, &First, sizeof First, static_cast<off_t>(Header.e_shoff)) != static_cast<ssize_t>(sizeof First))
            return Refuse(TModuleFile::Damaged, "its section headers cannot be read");
        SectionCount = First.sh_size;
    }
    if (SectionCount > FileSize / sizeof(Elf64_Shdr) ||
        !Within(Header.e_shoff, SectionCount * sizeof(Elf64_Shdr), FileSize))
        return Refuse(TModuleFile::Damaged, "its section headers lie outside the file (truncated?)");
    std::size_t NamesIndex = 0;
    if (elf_getshdrstrndx(H.File, &NamesIndex) != 0)
        return Refuse(TModuleFile::Damaged, "its section headers cannot be read: " + LibelfReason());
    // Without the names of the sections the resources could not be told apart
    // from the rest.
    GElf_Shdr Names;
    if (NamesIndex == 0 || NamesIndex >= SectionCount || !gelf_getshdr(elf_getscn(H.File, NamesIndex), &Names) ||
        Names.sh_type != SHT_STRTAB)
        return Refuse(TModuleFile::Damaged, "the names of its sections cannot be read");
    for (Elf_Scn* Section = elf_nextscn(H.File, nullptr); Section; Section = elf_nextscn(H.File, Section)) {
        GElf_Shdr S;
        if (!gelf_getshdr(Section, &S))
            return Refuse(TModuleFile::Damaged, "a section header cannot be read: " + LibelfReason());
        if (S.sh_type != SHT_NOBITS && !Within(S.sh_offset, S.sh_size, FileSize))
            return Refuse(TModuleFile::Damaged, "a section lies outside the file (truncated?)");
        const char* Name = elf_strptr(H.File, NamesIndex, S.sh_name);
        if (!Name) return Refuse(TModuleFile::Damaged, "the name of a section cannot be read");
        if (std::strcmp(Name, ResourceSection) == 0 && S.sh_type == SHT_PROGBITS) {
            Elf_Data* Data = elf_getdata(Section, nullptr);
            if (!Data) return Refuse(TModuleFile::Damaged, "its resources cannot be read: " + LibelfReason());
            const auto* Bytes = static_cast<const unsigned char*>(Data->d_buf);
            Result.HasResources = true;
            if (Bytes) Result.Resources.assign(Bytes, Bytes + Data->d_size);
        }
        // glibc never unmaps a library with a symbol of this binding: its unload
        // would leave it in the process, finalized, and answering lookups.
        if (S.sh_type == SHT_DYNSYM) {
            Elf_Data* Data = elf_getdata(Section, nullptr);
            if (!Data) return Refuse(TModuleFile::Damaged, "its dynamic symbols cannot be read: " + LibelfReason());
            const std::size_t Count = S.sh_entsize ? S.sh_size / S.sh_entsize : 0;
            for (std::size_t I = 0; I < Count; ++I) {
                GElf_Sym Symbol;
                if (!gelf_getsym(Data, static_cast<int>(I), &Symbol)) break;
                if (GELF_ST_BIND(Symbol.st_info) != STB_GNU_UNIQUE || Symbol.st_shndx == SHN_UNDEF) continue;
                const char* SymbolName = elf_strptr(H.File, S.sh_link, Symbol.st_name);
                return Refuse(TModuleFile::Damaged, std::string("it can never be unloaded (it has STB_GNU_UNIQUE symbols, such as ") +
                                                        (SymbolName ? SymbolName : "?") + ")");
            }
        }
        if (S.sh_type == SHT_DYNAMIC) {
            Elf_Data* Data = elf_getdata(Section, nullptr);
            if (!Data) return Refuse(TModuleFile::Damaged, "its dynamic section cannot be read: " + LibelfReason());
            const std::size_t Count = S.sh_entsize ? S.sh_size / S.sh_entsize : 0;
            for (std::size_t I = 0; I < Count; ++I) {
                GElf_Dyn Entry;
                if (!gelf_getdyn(Data, static_cast<int>(I), &Entry)) break;
                if (Entry.d_tag == DT_NULL) break;
                if (Entry.d_tag == DT_FLAGS_1 && (Entry.d_un.d_val & DF_1_PIE))
                    return Refuse(TModuleFile::Program, "a program, not a shared library");
                if (Entry.d_tag == DT_NEEDED) {
                    const char* Needed = elf_strptr(H.File, S.sh_link, Entry.d_un.d_val);
                    if (!Needed) return Refuse(TModuleFile::Damaged, "the name of a required module cannot be read");
                    Result.Needed.emplace_back(Needed);
                }
            }
        }
    }
    return Result;
}

}  // namespace Vcl::Platform
