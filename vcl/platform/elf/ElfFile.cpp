#include "platform/ElfFile.hpp"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/elf/ModuleFileReading.hpp"

namespace Vcl::Platform {

namespace {

using ModuleFile::CheckInitializerEntries;
using ModuleFile::TLoadImage;
using ModuleFile::TVetting;
using ModuleFile::Within;

constexpr const char* ResourceSection = "vcl_resources";
constexpr const char* ExportSection = "vcl_exports";

// A package file up to this size is read whole, in one system call; a
// larger one (debug information, say) is mapped, so that only the pages that
// the checks read are read.
constexpr std::uint64_t WholeReadLimit = std::uint64_t{1} << 20;

// A file larger than this is not read whole: no module of ours comes near it.
constexpr std::uint64_t LargestWholeFile = std::uint64_t{1} << 30;

// Closes what it opened on every way out.
struct TElfHandle {
    int Fd = -1;
    Elf* File = nullptr;
    std::unique_ptr<char[]> Image;  // the whole file, when it was read whole
    void* Mapped = nullptr;         // or the file mapped
    std::size_t MappedSize = 0;
    std::uint64_t Size = 0;
    ~TElfHandle() {
        if (File) elf_end(File);
        if (Mapped) munmap(Mapped, MappedSize);
        if (Fd >= 0) close(Fd);
    }
    const unsigned char* Bytes() const {
        return static_cast<const unsigned char*>(Image ? static_cast<const void*>(Image.get()) : Mapped);
    }
};

// Why a step of the inspection refuses the file, and as what; no problem
// when the step passed.
struct [[nodiscard]] TRefusal {
    TModuleFile::TKind Kind = TModuleFile::SharedLibrary;
    TProblem Problem;
    explicit operator bool() const noexcept { return static_cast<bool>(Problem); }
};

TRefusal Damaged(TProblem Problem) { return {TModuleFile::Damaged, std::move(Problem)}; }

TModuleFile Refuse(TModuleFile::TKind Kind, std::string Problem) {
    TModuleFile Result;
    Result.Kind = Kind;
    Result.Problem = std::move(Problem);
    return Result;
}

TModuleFile Refuse(const TRefusal& Refusal) { return Refuse(Refusal.Kind, Refusal.Problem.Text()); }

std::string LibelfReason() {
    const char* Message = elf_errmsg(-1);
    return Message ? Message : "unknown failure";
}

// The file's bytes, read whole in one system call or mapped.
TRefusal ReadFile(const std::string& Path, bool Whole, TElfHandle& H) {
    const auto Unreadable = [](TProblem Problem) { return TRefusal{TModuleFile::Unreadable, std::move(Problem)}; };
    // Without O_NONBLOCK, opening a pipe would wait for a writer.
    H.Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (H.Fd < 0) return Unreadable(std::strerror(errno));
    struct stat Status {};
    if (fstat(H.Fd, &Status) != 0) return Unreadable(std::strerror(errno));
    if (S_ISDIR(Status.st_mode)) return Unreadable("a directory, not a file");
    if (!S_ISREG(Status.st_mode)) return Unreadable("not a regular file");
    H.Size = static_cast<std::uint64_t>(Status.st_size);
    if (Whole && H.Size > LargestWholeFile) return Unreadable("too large to be read whole");
    if (H.Size <= WholeReadLimit || Whole) {
        H.Image.reset(new char[H.Size ? H.Size : 1]);
        if (pread(H.Fd, H.Image.get(), H.Size, 0) != static_cast<ssize_t>(H.Size))
            return Unreadable(Whole ? "the file cannot be read whole" : std::strerror(errno));
        return TRefusal();
    }
    // Private and writable, as libelf may write to what it is given.
    H.Mapped = mmap(nullptr, H.Size, PROT_READ | PROT_WRITE, MAP_PRIVATE, H.Fd, 0);
    if (H.Mapped == MAP_FAILED) {
        H.Mapped = nullptr;
        return Unreadable(std::strerror(errno));
    }
    H.MappedSize = H.Size;
    return TRefusal();
}

// What the ELF header says the file is: a 64-bit little-endian x86-64 shared
// library, or, read whole, a program (IsProgram).
TRefusal SortByHeader(const TElfHandle& H, bool Whole, Elf64_Ehdr& Header, bool& IsProgram) {
    const unsigned char* Bytes = H.Bytes();
    const auto Got = static_cast<std::size_t>(std::min<std::uint64_t>(H.Size, EI_NIDENT));
    if (Got < SELFMAG || std::memcmp(Bytes, ELFMAG, SELFMAG) != 0) return {TModuleFile::NotElf, "not an ELF file"};
    if (Got < EI_NIDENT) return Damaged("the file ends inside its ELF header");
    if (Bytes[EI_CLASS] == ELFCLASS32) return {TModuleFile::WrongClass, "a 32-bit ELF file"};
    if (Bytes[EI_CLASS] != ELFCLASS64) return {TModuleFile::WrongClass, "an ELF file of an unknown class"};
    if (Bytes[EI_DATA] == ELFDATA2MSB) return {TModuleFile::WrongByteOrder, "an ELF file in big-endian byte order"};
    if (Bytes[EI_DATA] != ELFDATA2LSB) return {TModuleFile::WrongByteOrder, "an ELF file of an unknown byte order"};
    if (Bytes[EI_VERSION] != EV_CURRENT) return Damaged("an ELF file of an unknown version");
    if (H.Size < sizeof(Elf64_Ehdr)) return Damaged("the file ends inside its ELF header");
    // A 64-bit little-endian file on a 64-bit little-endian machine: its
    // headers are read as they lie.
    std::memcpy(&Header, Bytes, sizeof Header);
    if (Header.e_machine != EM_X86_64) return {TModuleFile::WrongMachine, "built for another machine than x86-64"};
    switch (Header.e_type) {
    case ET_DYN: return TRefusal();
    case ET_REL: return {TModuleFile::ObjectFile, "an object file, not a shared library"};
    case ET_EXEC:
        if (!Whole) return {TModuleFile::Program, "a program, not a shared library"};
        IsProgram = true;
        return TRefusal();
    default:
        return {TModuleFile::OtherType,
                "an ELF file of type " + std::to_string(Header.e_type) + ", not a shared library"};
    }
}

// What the dynamic symbol table says bears on unloading: the STB_GNU_UNIQUE
// symbols it defines, and whether it imports the registration of destructors
// of thread-local objects.
TProblem ReadDynamicSymbols(Elf* File, Elf_Scn* Section, const GElf_Shdr& Header, TModuleFile& Result) {
    Elf_Data* Data = elf_getdata(Section, nullptr);
    if (!Data) return "its symbols cannot be read: " + LibelfReason();
    const std::size_t Count = Header.sh_entsize ? Header.sh_size / Header.sh_entsize : 0;
    std::vector<std::string> Unique;
    std::string ThreadExit;
    for (std::size_t I = 0; I < Count; ++I) {
        GElf_Sym Symbol;
        if (!gelf_getsym(Data, static_cast<int>(I), &Symbol)) break;
        const bool Defined = Symbol.st_shndx != SHN_UNDEF;
        const bool UniqueSymbol = Defined && GELF_ST_BIND(Symbol.st_info) == STB_GNU_UNIQUE;
        const bool Import = !Defined && GELF_ST_BIND(Symbol.st_info) != STB_WEAK;
        if (!UniqueSymbol && !(Import && ThreadExit.empty())) continue;
        const char* Name = elf_strptr(File, Header.sh_link, Symbol.st_name);
        if (UniqueSymbol) Unique.push_back(Name && *Name ? Name : "?");
        if (Import && Name &&
            (std::strcmp(Name, "__cxa_thread_atexit") == 0 || std::strcmp(Name, "__cxa_thread_atexit_impl") == 0))
            ThreadExit = Name;
    }
    // glibc never unmaps a library with a symbol of this binding: its unload
    // would leave it in the process, finalized, and answering lookups.
    if (!Unique.empty())
        Result.UnloadFindings.push_back({TUnloadFinding::UniqueSymbols, true, std::move(Unique), std::string()});
    // glibc keeps a module that registered a destructor of a thread-local
    // object until the thread that did so ends.
    if (!ThreadExit.empty())
        Result.UnloadFindings.push_back({TUnloadFinding::ThreadExitDestructors, true, {}, ThreadExit});
    return TProblem();
}

// The modules that the dynamic section requires, and whether it says that the
// file is a program.
TRefusal ReadDynamicEntries(Elf* File, Elf_Scn* Section, const GElf_Shdr& Header, bool Whole, TModuleFile& Result,
                            bool& IsProgram) {
    Elf_Data* Data = elf_getdata(Section, nullptr);
    if (!Data) return Damaged("its dynamic section cannot be read: " + LibelfReason());
    const std::size_t Count = Header.sh_entsize ? Header.sh_size / Header.sh_entsize : 0;
    for (std::size_t I = 0; I < Count; ++I) {
        GElf_Dyn Entry;
        if (!gelf_getdyn(Data, static_cast<int>(I), &Entry)) break;
        if (Entry.d_tag == DT_NULL) break;
        if (Entry.d_tag == DT_FLAGS_1 && (Entry.d_un.d_val & DF_1_PIE)) {
            if (!Whole) return {TModuleFile::Program, "a program, not a shared library"};
            IsProgram = true;
        }
        if (Entry.d_tag == DT_NEEDED) {
            const char* Needed = elf_strptr(File, Header.sh_link, Entry.d_un.d_val);
            if (!Needed) return Damaged("the name of a required module cannot be read");
            Result.Needed.emplace_back(Needed);
        }
    }
    return TRefusal();
}

// The section headers where libelf may read them, and the index of the names
// of the sections.
TRefusal CheckSectionHeaders(const TElfHandle& H, const Elf64_Ehdr& Header, std::size_t& NamesIndex) {
    // libelf takes section headers that lie past the end of the file for no
    // sections at all, so their place is checked here.
    if (Header.e_shentsize != sizeof(Elf64_Shdr) || !Within(Header.e_shoff, sizeof(Elf64_Shdr), H.Size))
        return Damaged("its section headers lie outside the file (truncated?)");
    std::uint64_t SectionCount = Header.e_shnum;
    if (SectionCount == 0) {
        // So many sections that their number is kept in the first section header.
        Elf64_Shdr First;
        std::memcpy(&First, H.Bytes() + Header.e_shoff, sizeof First);
        SectionCount = First.sh_size;
    }
    if (SectionCount > H.Size / sizeof(Elf64_Shdr) ||
        !Within(Header.e_shoff, SectionCount * sizeof(Elf64_Shdr), H.Size))
        return Damaged("its section headers lie outside the file (truncated?)");
    if (elf_getshdrstrndx(H.File, &NamesIndex) != 0)
        return Damaged("its section headers cannot be read: " + LibelfReason());
    // Without the names of the sections the resources could not be told apart
    // from the rest.
    GElf_Shdr Names;
    if (NamesIndex == 0 || NamesIndex >= SectionCount || !gelf_getshdr(elf_getscn(H.File, NamesIndex), &Names) ||
        Names.sh_type != SHT_STRTAB)
        return Damaged("the names of its sections cannot be read");
    return TRefusal();
}

// What a walk of the sections learns, and for whom.
struct TSectionWalk {
    const TElfHandle& H;
    const TLoadImage& Image;
    const TVetting& Vetting;
    ModuleFile::TWholeReading* Reader;
    bool Whole;
    std::size_t NamesIndex = 0;
    std::optional<std::uint64_t> InitSection, FiniSection;
    bool IsProgram = false;
};

// One section: the resources, the sections that DT_INIT and DT_FINI should
// name, the table of exported names, the dynamic symbols and entries, and what
// a whole reading takes of it.
TRefusal ReadSection(TSectionWalk& Walk, Elf_Scn* Section, TModuleFile& Result) {
    GElf_Shdr S;
    if (!gelf_getshdr(Section, &S)) return Damaged("a section header cannot be read: " + LibelfReason());
    if (S.sh_type != SHT_NOBITS && !Within(S.sh_offset, S.sh_size, Walk.H.Size))
        return Damaged("a section lies outside the file (truncated?)");
    const char* Name = elf_strptr(Walk.H.File, Walk.NamesIndex, S.sh_name);
    if (!Name) return Damaged("the name of a section cannot be read");
    if (std::strcmp(Name, ResourceSection) == 0 && S.sh_type == SHT_PROGBITS) {
        Elf_Data* Data = elf_getdata(Section, nullptr);
        if (!Data) return Damaged("its resources cannot be read: " + LibelfReason());
        const auto* Resources = static_cast<const unsigned char*>(Data->d_buf);
        Result.HasResources = true;
        if (Resources) Result.Resources.assign(Resources, Resources + Data->d_size);
    }
    if ((S.sh_flags & SHF_EXECINSTR) && std::strcmp(Name, ".init") == 0) Walk.InitSection = S.sh_addr;
    if ((S.sh_flags & SHF_EXECINSTR) && std::strcmp(Name, ".fini") == 0) Walk.FiniSection = S.sh_addr;
    if (std::strcmp(Name, ExportSection) == 0 && S.sh_type == SHT_PROGBITS)
        if (TProblem Problem = CheckExportTable(Walk.Image, Walk.Vetting, S.sh_addr, S.sh_size))
            return Damaged(std::move(Problem));
    if (S.sh_type == SHT_DYNSYM)
        if (TProblem Problem = ReadDynamicSymbols(Walk.H.File, Section, S, Result)) return Damaged(std::move(Problem));
    if (Walk.Reader)
        if (TProblem Problem = Walk.Reader->Section(Walk.H.File, Section, S, Name, Result))
            return Damaged(std::move(Problem));
    if (S.sh_type == SHT_DYNAMIC)
        return ReadDynamicEntries(Walk.H.File, Section, S, Walk.Whole, Result, Walk.IsProgram);
    return TRefusal();
}

// Every section, with libelf, once the checks before loading have passed.
TRefusal WalkSections(TSectionWalk& Walk, const Elf64_Ehdr& Header, TModuleFile& Result) {
    if (TRefusal Refusal = CheckSectionHeaders(Walk.H, Header, Walk.NamesIndex)) return Refusal;
    for (Elf_Scn* Section = elf_nextscn(Walk.H.File, nullptr); Section; Section = elf_nextscn(Walk.H.File, Section))
        if (TRefusal Refusal = ReadSection(Walk, Section, Result)) return Refusal;
    if (TProblem Problem = CheckInitializerEntries(Walk.Image, Walk.Vetting, Walk.InitSection, Walk.FiniSection))
        return Damaged(std::move(Problem));
    return TRefusal();
}

}  // namespace

const TUnloadFinding* FindUnloadFinding(const TModuleFile& File, TUnloadFinding::TWhat What) noexcept {
    for (const TUnloadFinding& Finding : File.UnloadFindings)
        if (Finding.What == What) return &Finding;
    return nullptr;
}

TModuleFile InspectModuleFile(const std::string& Path) { return ModuleFile::InspectFile(Path, nullptr); }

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

// Open and read the file, sort it by its ELF header, vet what the loader
// reads, then walk its sections.
TModuleFile ModuleFile::InspectFile(const std::string& Path, TWholeReading* Reader) {
    const bool Whole = Reader != nullptr;
    TElfHandle H;
    if (TRefusal Refusal = ReadFile(Path, Whole, H)) return Refuse(Refusal);
    Elf64_Ehdr Header;
    bool IsProgram = false;
    if (TRefusal Refusal = SortByHeader(H, Whole, Header, IsProgram)) return Refuse(Refusal);

    TLoadImage Image(H.Bytes(), H.Size);
    TVetting Vetting;
    const TProblem Problem = CheckForLoading(Header, Image, Vetting);
    // A program that says so in its dynamic section is refused as one, and
    // read whole as one.
    if (Vetting.Dynamic.Flags1 & DF_1_PIE) {
        if (!Whole) return Refuse(TModuleFile::Program, "a program, not a shared library");
        IsProgram = true;
    }
    if (Problem) return Refuse(TModuleFile::Damaged, Problem.Text());

    TModuleFile Result;
    Result.Kind = TModuleFile::SharedLibrary;
    ModuleFile::ReadImports(Image, Vetting, Result);
    // The loader never unmaps such a library.
    if (Vetting.Dynamic.Flags1 & DF_1_NODELETE)
        Result.UnloadFindings.push_back({TUnloadFinding::NoDelete, true, {}, std::string()});
    if (Reader) Reader->Begin(Image, Vetting.Segments);
    // A stripped library may have no section headers at all; then it has no
    // resources either.
    if (Header.e_shoff != 0) {
        elf_version(EV_CURRENT);
        H.File = elf_memory(reinterpret_cast<char*>(const_cast<unsigned char*>(H.Bytes())), H.Size);
        if (!H.File) return Refuse(TModuleFile::Damaged, "its ELF headers cannot be read: " + LibelfReason());
        TSectionWalk Walk{H, Image, Vetting, Reader, Whole, 0, std::nullopt, std::nullopt, false};
        if (TRefusal Refusal = WalkSections(Walk, Header, Result)) return Refuse(Refusal);
        IsProgram = IsProgram || Walk.IsProgram;
    }
    if (Reader)
        if (TProblem Problem = Reader->Finish(Result)) return Refuse(TModuleFile::Damaged, Problem.Text());
    if (IsProgram) {
        Result.Kind = TModuleFile::Program;
        Result.Problem = "a program, not a shared library";
    }
    return Result;
}

}  // namespace Vcl::Platform
