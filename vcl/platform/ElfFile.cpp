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
#include <tuple>
#include <unordered_map>

namespace Vcl::Platform {

namespace {

constexpr const char* ResourceSection = "vcl_resources";
constexpr const char* ExportSection = "vcl_exports";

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
    bool Executable;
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
std::string CheckDynamicSegment(Elf* File, const GElf_Phdr& Dynamic, const std::vector<TLoadSegment>& Loads, std::uint64_t FileSize,
                                bool& NoDelete) {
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
        // The loader never unmaps such a library.
        if (Entry.d_tag == DT_FLAGS_1 && (Entry.d_un.d_val & DF_1_NODELETE)) NoDelete = true;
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

// What a whole reading needs of the image: its bytes as the loader would see
// them at an address, the relocations that the loader applies there, and the
// symbols that name what lies there.
class TImageReader {
public:
    TImageReader(const unsigned char* File, std::uint64_t FileSize, const std::vector<TLoadSegment>& Loads)
        : File(File), FileSize(FileSize), Loads(Loads) {}

    struct TDynamicSymbol {
        std::uint64_t Value;
        bool Defined;
        std::string Name;
    };
    struct TRelocation {
        std::uint32_t Type, Symbol;
        std::int64_t Addend;
    };
    std::vector<TDynamicSymbol> DynamicSymbols;
    std::unordered_map<std::uint64_t, TRelocation> Relocations;  // by the address they patch
    std::map<std::uint64_t, std::string> Names;                 // defined functions and variables

    struct TPointer {
        std::uint64_t Address = 0;
        std::string ImportedSymbol;  // the pointer is to a symbol of another module
    };

    // The pointer stored at Address once the loader has relocated the image.
    std::optional<TPointer> PointerAt(std::uint64_t Address) const {
        TPointer Result;
        const auto Relocation = Relocations.find(Address);
        if (Relocation == Relocations.end()) {
            // Not relocated at run time (a fixed program, or relative
            // relocations packed as RELR, which keep the address in place).
            const unsigned char* Bytes = BytesAt(Address, 8);
            if (!Bytes) return std::nullopt;
            std::memcpy(&Result.Address, Bytes, 8);
            return Result;
        }
        const TRelocation& R = Relocation->second;
        if (R.Type == R_X86_64_RELATIVE) {
            Result.Address = static_cast<std::uint64_t>(R.Addend);
            return Result;
        }
        if ((R.Type == R_X86_64_64 || R.Type == R_X86_64_GLOB_DAT) && R.Symbol < DynamicSymbols.size()) {
            const TDynamicSymbol& Symbol = DynamicSymbols[R.Symbol];
            if (!Symbol.Defined) {
                Result.ImportedSymbol = Symbol.Name;
                return Result;
            }
            Result.Address = Symbol.Value + static_cast<std::uint64_t>(R.Addend);
            return Result;
        }
        return std::nullopt;
    }

    // The zero-terminated text at Address, when it lies in the file.
    std::optional<std::string> TextAt(std::uint64_t Address) const {
        for (const TLoadSegment& S : Loads) {
            if (Address < S.Address || Address - S.Address >= S.FileSize) continue;
            const unsigned char* Begin = File + S.Offset + (Address - S.Address);
            const auto Left = static_cast<std::size_t>(S.FileSize - (Address - S.Address));
            const void* End = std::memchr(Begin, 0, std::min<std::size_t>(Left, MaximumNameLength + 1));
            if (!End) return std::nullopt;
            return std::string(reinterpret_cast<const char*>(Begin), static_cast<const unsigned char*>(End) - Begin);
        }
        return std::nullopt;
    }

    bool IsCode(std::uint64_t Address) const {
        const TLoadSegment* S = SegmentHolding(Loads, Address, 1);
        return S && S->Executable;
    }

    std::string NameAt(std::uint64_t Address) const {
        const auto Found = Names.find(Address);
        return Found == Names.end() ? std::string() : Found->second;
    }

    static constexpr std::size_t MaximumNameLength = 4096;

private:
    const unsigned char* BytesAt(std::uint64_t Address, std::uint64_t Size) const {
        for (const TLoadSegment& S : Loads)
            if (Address >= S.Address && Within(Address - S.Address, Size, S.FileSize) &&
                Within(S.Offset + (Address - S.Address), Size, FileSize))
                return File + S.Offset + (Address - S.Address);
        return nullptr;
    }

    const unsigned char* File;
    std::uint64_t FileSize;
    const std::vector<TLoadSegment>& Loads;
};

// A file larger than this is not read whole: no module of ours comes near it.
constexpr std::uint64_t LargestWholeFile = std::uint64_t{1} << 30;

// Reads the symbols of a symbol table section, the imports of the dynamic one,
// and any STB_GNU_UNIQUE symbols it defines.
std::string ReadSymbolTable(Elf* File, Elf_Scn* Section, const GElf_Shdr& Header, bool Whole, TImageReader* Image,
                            TModuleFile& Result, std::vector<std::string>& ThreadLocals, std::string& ThreadExitImport) {
    Elf_Data* Data = elf_getdata(Section, nullptr);
    if (!Data) return "its symbols cannot be read: " + LibelfReason();
    const bool Dynamic = Header.sh_type == SHT_DYNSYM;
    const std::size_t Count = Header.sh_entsize ? Header.sh_size / Header.sh_entsize : 0;
    std::vector<std::string> Unique;
    for (std::size_t I = 0; I < Count; ++I) {
        GElf_Sym Symbol;
        if (!gelf_getsym(Data, static_cast<int>(I), &Symbol)) break;
        const bool Defined = Symbol.st_shndx != SHN_UNDEF;
        const bool UniqueSymbol = Dynamic && Defined && GELF_ST_BIND(Symbol.st_info) == STB_GNU_UNIQUE;
        const bool Import = Dynamic && !Defined && GELF_ST_BIND(Symbol.st_info) != STB_WEAK;
        if (!Whole && !UniqueSymbol && !Import) continue;
        const char* Name = elf_strptr(File, Header.sh_link, Symbol.st_name);
        // glibc keeps a module that registered a destructor of a thread-local
        // object until the thread that did so ends.
        if (Import && Name && ThreadExitImport.empty() &&
            (std::strcmp(Name, "__cxa_thread_atexit") == 0 || std::strcmp(Name, "__cxa_thread_atexit_impl") == 0))
            ThreadExitImport = Name;
        if (!Whole && !UniqueSymbol) continue;
        const std::string Text = Name ? Name : "";
        if (UniqueSymbol) Unique.push_back(Text.empty() ? "?" : Text);
        if (!Whole) continue;
        if (Dynamic) Image->DynamicSymbols.push_back({Symbol.st_value, Defined, Text});
        if (Text.empty()) continue;
        if (Dynamic && !Defined && GELF_ST_BIND(Symbol.st_info) != STB_WEAK) Result.Imports.push_back(Text);
        if (!Defined || Symbol.st_shndx == SHN_ABS) continue;
        const int Type = GELF_ST_TYPE(Symbol.st_info);
        if (Type == STT_TLS) {
            ThreadLocals.push_back(Text);
        } else if (Type == STT_FUNC || Type == STT_OBJECT || Type == STT_GNU_IFUNC) {
            Image->Names.emplace(Symbol.st_value, Text);
            Result.Symbols.push_back({Symbol.st_value, Symbol.st_size, Text});
        }
    }
    // glibc never unmaps a library with a symbol of this binding: its unload
    // would leave it in the process, finalized, and answering lookups.
    if (!Unique.empty()) Result.UnloadFindings.push_back({TUnloadFinding::UniqueSymbols, true, std::move(Unique), std::string()});
    return std::string();
}

std::string ReadRelocations(Elf_Scn* Section, const GElf_Shdr& Header, TImageReader& Image) {
    Elf_Data* Data = elf_getdata(Section, nullptr);
    if (!Data) return "its relocations cannot be read: " + LibelfReason();
    const std::size_t Count = Header.sh_entsize ? Header.sh_size / Header.sh_entsize : 0;
    for (std::size_t I = 0; I < Count; ++I) {
        GElf_Rela Relocation;
        if (!gelf_getrela(Data, static_cast<int>(I), &Relocation)) break;
        Image.Relocations[Relocation.r_offset] = {static_cast<std::uint32_t>(GELF_R_TYPE(Relocation.r_info)),
                                                  static_cast<std::uint32_t>(GELF_R_SYM(Relocation.r_info)),
                                                  Relocation.r_addend};
    }
    return std::string();
}

// The module's table of exported names: rows of a name pointer and an address.
std::string ReadExportTable(const GElf_Shdr& Section, const TImageReader& Image, TModuleFile& Result) {
    constexpr std::uint64_t RowSize = 16;
    if (Section.sh_size % RowSize != 0) return "its export table is not a whole number of rows";
    for (std::uint64_t Row = 0; Row < Section.sh_size / RowSize; ++Row) {
        const std::uint64_t At = Section.sh_addr + Row * RowSize;
        const auto NamePointer = Image.PointerAt(At);
        const auto Target = Image.PointerAt(At + 8);
        const std::string Which = "row " + std::to_string(Row + 1) + " of its export table";
        if (!NamePointer || !NamePointer->ImportedSymbol.empty() || !Target)
            return Which + " cannot be read";
        // The module list skips a row without a name, and so does this.
        if (NamePointer->Address == 0) continue;
        const auto Name = Image.TextAt(NamePointer->Address);
        if (!Name) return "the name of " + Which + " lies outside the file";
        TFileExport Export;
        Export.Name = *Name;
        if (!Target->ImportedSymbol.empty()) {
            Export.Imported = true;
            Export.Symbol = Target->ImportedSymbol;
        } else {
            Export.Address = Target->Address;
            Export.Symbol = Image.NameAt(Target->Address);
            Export.Code = Image.IsCode(Target->Address);
        }
        Result.Exports.push_back(std::move(Export));
    }
    return std::string();
}

// The functions that the loader calls when it maps the module, by name.
std::vector<std::string> ReadInitializers(const GElf_Shdr& Section, const TImageReader& Image) {
    std::vector<std::string> Names;
    for (std::uint64_t At = Section.sh_addr; At + 8 <= Section.sh_addr + Section.sh_size; At += 8) {
        const auto Entry = Image.PointerAt(At);
        if (!Entry) continue;
        std::string Name = Entry->ImportedSymbol.empty() ? Image.NameAt(Entry->Address) : Entry->ImportedSymbol;
        // The C runtime's own entry registers nothing.
        if (Name == "frame_dummy") continue;
        if (Name.empty()) {
            char Hex[32];
            std::snprintf(Hex, sizeof Hex, "0x%llx", static_cast<unsigned long long>(Entry->Address));
            Name = Hex;
        }
        Names.push_back(std::move(Name));
    }
    return Names;
}

const char* FirstImportOf(const std::vector<std::string>& Imports, std::initializer_list<const char*> Names) {
    for (const char* Name : Names)
        if (std::find(Imports.begin(), Imports.end(), Name) != Imports.end()) return Name;
    return nullptr;
}

}  // namespace

const TUnloadFinding* FindUnloadFinding(const TModuleFile& File, TUnloadFinding::TWhat What) noexcept {
    for (const TUnloadFinding& Finding : File.UnloadFindings)
        if (Finding.What == What) return &Finding;
    return nullptr;
}

std::string ModuleOfNeededVersion(const std::string& Path, const std::string& Version) {
    TElfHandle H;
    H.Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (H.Fd < 0) return std::string();
    elf_version(EV_CURRENT);
    H.File = elf_begin(H.Fd, ELF_C_READ, nullptr);
    if (!H.File || elf_kind(H.File) != ELF_K_ELF) return std::string();
    for (Elf_Scn* Section = elf_nextscn(H.File, nullptr); Section; Section = elf_nextscn(H.File, Section)) {
        GElf_Shdr S;
        if (!gelf_getshdr(Section, &S) || S.sh_type != SHT_GNU_verneed) continue;
        Elf_Data* Data = elf_getdata(Section, nullptr);
        if (!Data) return std::string();
        // sh_info counts the entries; the links between them are not trusted to end.
        std::size_t Offset = 0;
        for (std::uint64_t Entry = 0; Entry < S.sh_info; ++Entry) {
            GElf_Verneed Need;
            if (!gelf_getverneed(Data, static_cast<int>(Offset), &Need)) return std::string();
            std::size_t AuxOffset = Offset + Need.vn_aux;
            for (unsigned Aux = 0; Aux < Need.vn_cnt; ++Aux) {
                GElf_Vernaux Named;
                if (!gelf_getvernaux(Data, static_cast<int>(AuxOffset), &Named)) return std::string();
                const char* Name = elf_strptr(H.File, S.sh_link, Named.vna_name);
                const char* File = elf_strptr(H.File, S.sh_link, Need.vn_file);
                if (Name && File && Version == Name) return File;
                if (Named.vna_next == 0) break;
                AuxOffset += Named.vna_next;
            }
            if (Need.vn_next == 0) break;
            Offset += Need.vn_next;
        }
    }
    return std::string();
}

TModuleFile InspectModuleFile(const std::string& Path, TReading Reading) {
    const bool Whole = Reading == TReading::Whole;
    TElfHandle H;
    // Without O_NONBLOCK, opening a pipe would wait for a writer.
    H.Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (H.Fd < 0) return Refuse(TModuleFile::Unreadable, std::strerror(errno));
    struct stat Status {};
    if (fstat(H.Fd, &Status) != 0) return Refuse(TModuleFile::Unreadable, std::strerror(errno));
    if (S_ISDIR(Status.st_mode)) return Refuse(TModuleFile::Unreadable, "a directory, not a file");
    if (!S_ISREG(Status.st_mode)) return Refuse(TModuleFile::Unreadable, "not a regular file");
    const auto FileSize = static_cast<std::uint64_t>(Status.st_size);
    if (Whole && FileSize > LargestWholeFile) return Refuse(TModuleFile::Unreadable, "too large to be read whole");

    if (FileSize <= WholeReadLimit || Whole) {
        H.Image.reset(new char[FileSize ? FileSize : 1]);
        if (pread(H.Fd, H.Image.get(), FileSize, 0) != static_cast<ssize_t>(FileSize)) H.Image.reset();
        if (Whole && !H.Image) return Refuse(TModuleFile::Unreadable, "the file cannot be read whole");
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
    bool IsProgram = false;
    switch (Header.e_type) {
    case ET_DYN:
        break;
    case ET_REL:
        return Refuse(TModuleFile::ObjectFile, "an object file, not a shared library");
    case ET_EXEC:
        if (!Whole) return Refuse(TModuleFile::Program, "a program, not a shared library");
        IsProgram = true;
        break;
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
    std::optional<GElf_Phdr> Dynamic, ThreadLocal;
    std::uint64_t Lowest = ~std::uint64_t{0}, Highest = 0;
    for (int I = 0; I < Header.e_phnum; ++I) {
        GElf_Phdr Segment;
        if (!gelf_getphdr(H.File, I, &Segment))
            return Refuse(TModuleFile::Damaged, "a program header cannot be read: " + LibelfReason());
        if (Segment.p_type == PT_DYNAMIC) Dynamic = Segment;
        if (Segment.p_type == PT_TLS && Segment.p_memsz > 0) ThreadLocal = Segment;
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
        Loads.push_back({Segment.p_offset, Segment.p_filesz, Segment.p_vaddr, Segment.p_memsz, (Segment.p_flags & PF_X) != 0});
    }
    if (!Dynamic) return Refuse(TModuleFile::Damaged, "it has no dynamic section");
    if (Loads.empty()) return Refuse(TModuleFile::Damaged, "it has no loadable segments");
    if (Highest - Lowest > LargestImage) return Refuse(TModuleFile::Damaged, "its segments span more memory than a package may");
    bool NoDelete = false;
    if (const std::string Problem = CheckDynamicSegment(H.File, *Dynamic, Loads, FileSize, NoDelete); !Problem.empty())
        return Refuse(TModuleFile::Damaged, Problem);

    TModuleFile Result;
    Result.Kind = TModuleFile::SharedLibrary;
    if (NoDelete) Result.UnloadFindings.push_back({TUnloadFinding::NoDelete, true, {}, std::string()});
    std::vector<std::string> ThreadLocals;
    std::string ThreadExitImport;
    // Finishes a reading that got this far: the findings that need the whole
    // file come from the sections read.
    const auto Finish = [&]() -> TModuleFile {
        if (IsProgram) {
            Result.Kind = TModuleFile::Program;
            Result.Problem = "a program, not a shared library";
        }
        if (Whole && ThreadLocal)
            Result.UnloadFindings.push_back(
                {TUnloadFinding::ThreadLocalStorage, false, ThreadLocals, std::string(), ThreadLocal->p_memsz});
        if (!ThreadExitImport.empty())
            Result.UnloadFindings.push_back({TUnloadFinding::ThreadExitDestructors, true, {}, ThreadExitImport});
        return std::move(Result);
    };
    // A stripped library may have no section headers at all; then it has no
    // resources either.
    if (Header.e_shoff == 0) return Finish();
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
    TImageReader Image(reinterpret_cast<const unsigned char*>(H.Image.get()), FileSize, Loads);
    std::optional<GElf_Shdr> ExportTable, Initializers;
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
        if (S.sh_type == SHT_DYNSYM || (Whole && S.sh_type == SHT_SYMTAB)) {
            if (const std::string Problem = ReadSymbolTable(H.File, Section, S, Whole, &Image, Result, ThreadLocals, ThreadExitImport);
                !Problem.empty())
                return Refuse(TModuleFile::Damaged, Problem);
        }
        if (Whole && S.sh_type == SHT_RELA) {
            if (const std::string Problem = ReadRelocations(Section, S, Image); !Problem.empty())
                return Refuse(TModuleFile::Damaged, Problem);
        }
        if (Whole && std::strcmp(Name, ExportSection) == 0 && S.sh_type == SHT_PROGBITS) ExportTable = S;
        if (Whole && S.sh_type == SHT_INIT_ARRAY) Initializers = S;
        if (S.sh_type == SHT_DYNAMIC) {
            Elf_Data* Data = elf_getdata(Section, nullptr);
            if (!Data) return Refuse(TModuleFile::Damaged, "its dynamic section cannot be read: " + LibelfReason());
            const std::size_t Count = S.sh_entsize ? S.sh_size / S.sh_entsize : 0;
            for (std::size_t I = 0; I < Count; ++I) {
                GElf_Dyn Entry;
                if (!gelf_getdyn(Data, static_cast<int>(I), &Entry)) break;
                if (Entry.d_tag == DT_NULL) break;
                if (Entry.d_tag == DT_FLAGS_1 && (Entry.d_un.d_val & DF_1_PIE)) {
                    if (!Whole) return Refuse(TModuleFile::Program, "a program, not a shared library");
                    IsProgram = true;
                }
                if (Entry.d_tag == DT_NEEDED) {
                    const char* Needed = elf_strptr(H.File, S.sh_link, Entry.d_un.d_val);
                    if (!Needed) return Refuse(TModuleFile::Damaged, "the name of a required module cannot be read");
                    Result.Needed.emplace_back(Needed);
                }
            }
        }
    }
    if (Whole) {
        // The dynamic symbol table and the full one both name what is exported.
        const auto Key = [](const TFileSymbol& S) { return std::tie(S.Address, S.Name); };
        std::sort(Result.Symbols.begin(), Result.Symbols.end(),
                  [&](const TFileSymbol& A, const TFileSymbol& B) { return Key(A) < Key(B); });
        Result.Symbols.erase(std::unique(Result.Symbols.begin(), Result.Symbols.end(),
                                         [&](const TFileSymbol& A, const TFileSymbol& B) { return Key(A) == Key(B); }),
                             Result.Symbols.end());
        std::sort(ThreadLocals.begin(), ThreadLocals.end());
        ThreadLocals.erase(std::unique(ThreadLocals.begin(), ThreadLocals.end()), ThreadLocals.end());
        if (ExportTable) {
            Result.HasExportTable = true;
            if (const std::string Problem = ReadExportTable(*ExportTable, Image, Result); !Problem.empty())
                return Refuse(TModuleFile::Damaged, Problem);
        }
        // Exit handlers that a module registers run when it is unloaded;
        // they are named for the module's author, not as a cause to stay.
        if (const char* Through = FirstImportOf(Result.Imports, {"__cxa_atexit", "atexit", "on_exit"}); Through && Initializers)
            if (std::vector<std::string> Names = ReadInitializers(*Initializers, Image); !Names.empty())
                Result.UnloadFindings.push_back({TUnloadFinding::ExitHandlers, false, std::move(Names), Through});
    }
    return Finish();
}

}  // namespace Vcl::Platform
